// The text unit: UTC times worked out by hand (the epoch, a real stamp, the last 32-bit stamp
// and one before the epoch) and numbers through the formats the outputs use.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text.hpp"

namespace {

TEST(Text, IsoTimeIsUtcToTheSecond) {
  const struct {
    int64_t stamp;
    const char* want;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1797775150, "2026-12-20T13:59:10Z"},
      {4294967295, "2106-02-07T06:28:15Z"},
      {-1, "1969-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, report::iso_time(c.stamp)) << c.stamp;
}

TEST(Text, UtcTakesAnyStrftimeFormat) {
  EXPECT_EQ("23:59:59", report::format_utc(86399, "%H:%M:%S"));
  EXPECT_EQ("2026-12-20", report::format_utc(1797775150, "%Y-%m-%d"));
}

TEST(Text, NumbersTakeAnyPrintfFormat) {
  const struct {
    const char* fmt;
    double v;
    const char* want;
  } cases[] = {
      {"%.0f", 9471526.4, "9471526"}, {"%.1f", 42.5, "42.5"},  {"%.4f", 1.0 / 3, "0.3333"},
      {"%.9f", 0.5, "0.500000000"},   {"%.15g", 0.1, "0.1"},   {"%.15g", 9471526e3, "9471526000"},
      {"%.15g", 1e300, "1e+300"},     {"%.1f", -0.25, "-0.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, report::format_number(c.fmt, c.v)) << c.fmt;
}

}  // namespace
