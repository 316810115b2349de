// Runs as CSV rows (RFC 4180): the readings as decimal seconds, each run's CPU times, the
// rating and the gap since the line before.
#pragma once

#include <string>

#include "rows.hpp"

namespace report {

std::string csv_header();
void append_csv_row(std::string& out, const Row& row);

}  // namespace report
