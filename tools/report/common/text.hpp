// Numbers and times as text, in the C locale, for every output of the report.
#pragma once

#include <cstdint>
#include <string>

namespace report {

// One double through a printf format that takes exactly one (such as "%.4f").
std::string format_number(const char* fmt, double v);

// A stamp (seconds since the epoch) in UTC through a strftime format.
std::string format_utc(int64_t stamp, const char* fmt);

// ISO 8601 UTC, to the second.
std::string iso_time(int64_t stamp);

}  // namespace report
