// Finds slowdowns: sustained stretches in which the rating's level is clearly below the level
// the machine normally delivers. A pure function of a series of runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "series.hpp"

namespace report {

struct SlowdownRule {
  double min_drop = 0.10;   // the level is at least this share below the baseline ...
  double min_seconds = 60;  // ... for at least this long
  double baseline = 0;      // kflops to measure against; 0: the machine's own rolling level
};

// A stretch must lie this many standard deviations of the normal level, at the stretch's own
// time scale, below its baseline.
constexpr double kMinSignificance = 6;
// A candidate the test rejected is still listed, as a near miss, from this many deviations on.
constexpr double kNearSignificance = 4;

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

// A lasting change of the normal level, which is no slowdown: a step up that holds to the end
// of the series (the slower part before it was the machine's level then), or a step either way
// at a restart (another machine, or the same one set up differently).
struct LevelChange {
  int64_t line, stamp;  // of the first run at the new level
  double ratio;         // the level after over the level before
  bool at_restart;
};

struct Slowdowns {
  std::vector<Slowdown> events;       // in time order
  std::vector<Slowdown> near_misses;  // candidates at least the minimum drop below and
                                      // kNearSignificance deviations, short of kMinSignificance
  std::vector<LevelChange> level_changes;  // in time order
  bool active = false;                     // the series is still slow at its end
  double level_now = 0;     // kflops over the last minimum duration (of the event when active)
  double baseline_now = 0;  // the active event's baseline, else the recent normal level
  double level_first = 0;   // kflops over the first tenth of the runs, 0 for none
  double level_last = 0;    // ... and over the last tenth
};

// runs: rated runs in ascending stamp order (equal stamps in any order). restart_lines: the
// first line of each new process after the first, in any order.
Slowdowns find_slowdowns(const Runs& runs, const SlowdownRule& rule,
                         std::span<const int64_t> restart_lines = {});

// Whether no stretch of these runs can begin a candidate, so that find_slowdowns would find no
// slowdown and no near miss: every block's smoothed level lies at or above where a walk
// enters one against the highest baseline it could take (the fixed one, or the highest block
// level, which bounds every median of them). A bound worked out from the blocks alone, without
// the noise rounds and the judging.
bool no_candidate(const Runs& runs, const SlowdownRule& rule);

}  // namespace report
