// Finds starvations: sustained stretches in which the process got clearly less CPU than the
// machine normally gives it, whatever its rating did. A pure function of the CPU share from
// line to line, which is kept per line in 8 bytes beside the runs, with each run's system time.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "series.hpp"

namespace report {

// Consecutive samples of one unbroken stretch of pairs (no restart or clock step within),
// holding at least the span length of wall time unless a break or the end cut them short.
struct ShareSpan {
  size_t first, last;              // samples
  int64_t start_stamp, end_stamp;  // of the line before the first sample and of the last
  int64_t wall = 0, cpu_us = 0;
  long segment;  // spans of one segment follow each other without a break
  bool full = false;
  double share() const { return static_cast<double>(cpu_us) / 1e6 / static_cast<double>(wall); }
};

// The series cut into spans of at least seconds of wall time, in line order; spans of no wall
// time are left out.
std::deque<ShareSpan> share_spans(const ShareSeries& series, double seconds);

struct StarvationRule {
  double min_share = 0.8;   // the share is below this fraction of its baseline ...
  double min_seconds = 60;  // ... for at least this long
};

struct Starvation {
  int64_t start_stamp, end_stamp;  // the stamp of the line before the first and of the last
  int64_t first_line, last_line;
  int64_t seconds;  // end_stamp - start_stamp
  double cpu_share;
  double baseline;  // the normal share around it
};

// In time order.
std::vector<Starvation> find_starvations(const ShareSeries& series, const StarvationRule& rule);

// Whether the last of found (from find_starvations on series) is still on: after it come, in
// the same process, fewer wall seconds than one interval holds, too few to tell a share by.
bool starvation_on(const ShareSeries& series, const std::vector<Starvation>& found,
                   const StarvationRule& rule);

}  // namespace report
