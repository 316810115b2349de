// Finds slowdowns: sustained stretches in which the rating's level is clearly below the level
// the machine normally delivers. A pure function of a series of runs.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace report {

// One rated run: its stamp on the input's unbroken timeline, its line and its rating in kflops.
struct Run {
  int64_t stamp;
  int64_t line;
  int32_t rating;
};
static_assert(sizeof(Run) == 24, "a run's record bounds the memory a log takes");

// Runs are kept in blocks rather than one array, so memory stays at 24 bytes a run however
// many there are (a growing array would hold up to twice that, and three times while it moves).
using Runs = std::deque<Run>;

struct SlowdownRule {
  double min_drop = 0.10;   // the level is at least this share below the baseline ...
  double min_seconds = 60;  // ... for at least this long
  double baseline = 0;      // kflops to measure against; 0: the machine's own rolling level
};

// A stretch must lie this many standard deviations of the normal level, at the stretch's own
// time scale, below its baseline.
constexpr double kMinSignificance = 6;

struct Slowdown {
  int64_t start_stamp, end_stamp;
  int64_t first_line, last_line;
  double level;             // kflops: the trimmed geometric mean of the slow runs
  double baseline;          // kflops: the normal level around it, or the fixed baseline
  double ratio;             // level / baseline
  double significance = 0;  // (log baseline - log level) over the normal level's deviation
  // Whole seconds from the first slow run's stamp to the last's, both counted.
  int64_t seconds() const { return end_stamp - start_stamp + 1; }
};

struct Slowdowns {
  std::vector<Slowdown> events;  // in time order
  bool active = false;           // the series is still slow at its end
  double level_now = 0;          // kflops over the last minimum duration (of the event when active)
  double baseline_now = 0;       // the active event's baseline, else the recent normal level
  double level_first = 0;        // kflops over the first tenth of the runs, 0 for none
  double level_last = 0;         // ... and over the last tenth
};

// runs: rated runs in ascending stamp order (equal stamps in any order).
Slowdowns find_slowdowns(const Runs& runs, const SlowdownRule& rule);

}  // namespace report
