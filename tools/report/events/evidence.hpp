// What a slowdown's stretch says about its cause: the CPU share, the kernel's share of the runs'
// CPU time and the line rate inside the stretch and around it, read from its input's share
// series; and the share of the last minutes, which a short starvation moves.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "slowdown.hpp"
#include "starvation.hpp"

namespace report {

enum class Cause {
  kUnknown,  // nothing around the stretch to compare it with
  kCore,     // the share held: the core delivered less for each CPU second
  kStarved,  // the share fell too: the process also got less CPU
  kKernel,   // the kernel's share of the runs' CPU time rose well above its baseline
};

// "starved": the stretch's share is below this fraction of the share around it, even with one
// second of rounding taken off each unbroken piece of its wall time.
constexpr double kShareFell = 0.9;
// "kernel": the stretch's system share is at least this much above the share around it ...
constexpr double kSystemRise = 0.05;
// ... and at least this many times it.
constexpr double kSystemFactor = 1.5;

// Seconds before and after a stretch whose lines are its surroundings, per second of the
// minimum duration: as far as the detector's own baseline reaches (60 blocks of a sixth).
constexpr double kAroundPerMinSecond = 10;

struct Evidence {
  // Each -1 where there is none: no wall time passed, no CPU time, nothing around.
  double cpu_share = -1, baseline_cpu_share = -1;
  double system_share = -1, baseline_system_share = -1;  // system time over CPU-clock time
  double lines_per_minute = -1, baseline_lines_per_minute = -1;
  // The share with the stamps' rounding taken against a fall: CPU time over the wall time
  // less one second for each unbroken piece.
  double cpu_share_most = -1;
  Cause cause = Cause::kUnknown;
};

// The first matching rule of starved, kernel, core: a process kept waiting has its CPU time
// split by the ticks that find it running, so its system share can rise by booking alone,
// while a fall of its share is the plainer evidence.
Cause cause_of(const Evidence& e);

// "core", "starved", "kernel"; nullptr for kUnknown.
const char* cause_name(Cause c);

// The evidence of a stretch of lines [first_line, last_line]. Its surroundings are the lines
// within around seconds before and after it, of the same unbroken stretch of pairs (no restart
// or clock step between), in none of the excluded line ranges (the other slowdowns and the
// starvations, so the baseline is the normal share): sorted, disjoint, as merge_ranges gives.
Evidence slowdown_evidence(const ShareSeries& series, int64_t first_line, int64_t last_line,
                           const std::vector<std::pair<int64_t, int64_t>>& excluded, double around);

// Line ranges [first, last] (either way round) sorted and merged where they touch.
std::vector<std::pair<int64_t, int64_t>> merge_ranges(std::vector<std::pair<int64_t, int64_t>> r);

// The CPU share of the newest lines whose gaps span at most seconds of wall time (at least the
// newest gap), back to the newest restart or clock step; -1 where no wall time passed.
double recent_share(const ShareSeries& series, int64_t seconds);

// The span of recent_share the metrics give.
constexpr int64_t kRecentSeconds = 300;

}  // namespace report
