// Finds slowdowns: sustained stretches in which the rating's level is clearly below the level
// the machine normally delivers. A pure function of a series of runs.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace report {

// One rated run: its unwrapped stamp, its line in the input and its rating in kflops.
struct Run {
  int64_t stamp;
  int64_t line;
  int32_t rating;
};

// Runs are kept in blocks rather than one array, so memory stays at 24 bytes a run however
// many there are (a growing array would hold up to twice that, and three times while it moves).
using Runs = std::deque<Run>;

struct SlowdownRule {
  double min_drop = 0.10;   // the level is at least this share below the baseline ...
  double min_seconds = 60;  // ... for at least this long
};

struct Slowdown {
  int64_t start_stamp, end_stamp;
  int64_t first_line, last_line;
  double level;     // median rating within the slowdown, kflops
  double baseline;  // median of the normal level around it, kflops
  double ratio;     // level / baseline
};

struct Slowdowns {
  std::vector<Slowdown> events;  // in time order
  bool active = false;           // the last event reaches the end of the series
  double level_now = 0;          // median of the last minimum duration's interval medians
  double baseline_now = 0;       // the active event's baseline, else the recent normal level
};

// runs: rated runs in ascending stamp order (equal stamps in any order).
Slowdowns find_slowdowns(const Runs& runs, const SlowdownRule& rule);

}  // namespace report
