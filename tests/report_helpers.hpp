// What the report's tests share: a line that must parse, the hand-worked fixture log, and a
// summary's figures with its slowdowns found as the drivers find them.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "events.hpp"
#include "record.hpp"
#include "slowdown.hpp"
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

// The figures of a summary and the slowdowns of its runs; the evidence is left to the tests
// that look at it.
inline report::Stats finished(report::Summary& sum, const report::SlowdownRule& rule = {}) {
  report::Stats s = sum.finish();
  std::vector<int64_t> restarts;
  for (const report::RestartAt& r : s.restart_lines) restarts.push_back(r.line);
  s.slowdowns = report::find_slowdowns(sum.runs(), rule, restarts);
  return s;
}

// The records the outputs read of a detector's result and of starvations, as a test gives them.
inline std::vector<report::Event> records(const report::Slowdowns& found,
                                          const std::vector<report::Starvation>& starved = {}) {
  report::Stats s;
  s.slowdowns = found;
  s.starvations = starved;
  report::record_events(s);
  return s.events;
}
inline std::vector<report::Event> slowdown_records(const std::vector<report::Slowdown>& events) {
  report::Slowdowns found;
  found.events = events;
  return records(found);
}

}  // namespace report_test
