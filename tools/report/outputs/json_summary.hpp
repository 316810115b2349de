// The summary as JSON: one object per input on one line.
#pragma once

#include <string>

#include "summary.hpp"

namespace report {

// Every figure of the summary, printed exactly as the text summary prints it (null where it
// has "-"), and the events of each kind (event_kinds.hpp), each in time order.
std::string summary_json(const std::string& name, const Stats& s);

}  // namespace report
