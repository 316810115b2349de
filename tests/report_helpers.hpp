// What the report's tests share: a line that must parse, and the hand-worked fixture log.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "record.hpp"
#include "summary.hpp"

namespace report_test {

inline report::Record parse(const std::string& line) {
  report::Record r;
  std::string why;
  EXPECT_TRUE(report::parse_line(line.data(), line.size(), r, why)) << line << ": " << why;
  return r;
}

// tests/fixtures/hand.log read into a summary, its lines numbered from 1.
inline report::Summary hand_log() {
  std::ifstream in(FIXTURES "/hand.log");
  EXPECT_TRUE(in) << FIXTURES "/hand.log";
  report::Summary sum;
  std::string line;
  long no = 0;
  while (std::getline(in, line)) sum.add(parse(line), ++no);
  return sum;
}

}  // namespace report_test
