// Runs as JSON objects, one per line, with the columns of the CSV rows and null for an empty
// field.
#pragma once

#include <string>

#include "rows.hpp"

namespace report {

void append_json_row(std::string& out, const Row& row);

}  // namespace report
