// Fixed buffers: every format the report passes gives a few dozen bytes at most.
#include "text.hpp"

#include <cstdio>
#include <ctime>

namespace report {

std::string format_number(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

std::string format_utc(int64_t stamp, const char* fmt) {
  const auto t = static_cast<time_t>(stamp);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

std::string iso_time(int64_t stamp) {
  return format_utc(stamp, "%Y-%m-%dT%H:%M:%SZ");
}

}  // namespace report
