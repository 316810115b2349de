// Finds starvations: sustained stretches in which the process got clearly less CPU than the
// machine normally gives it, whatever its rating did. A pure function of the CPU share from
// line to line, which is kept per line in 8 bytes beside the runs, with each run's system time.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "line_index.hpp"
#include "record.hpp"

namespace report {

// What one line adds to the CPU share: the wall-clock seconds since the line before and the
// CPU-clock microseconds from that line's after-reading to this one's.
struct ShareSample {
  int32_t wall;
  uint32_t cpu_us;  // kNoShare: the pair does not count (first line, restart, clock step)
};
static_assert(sizeof(ShareSample) == 8);

constexpr uint32_t kNoShare = UINT32_MAX;

// The samples of one input in line order, with the stamps and line numbers to place them.
// Stamps are on the timeline the summary keeps: across a clock step within one process the
// pair counts no share and the lines before it move by the step, as the runs do.
class ShareSeries {
 public:
  // stamp: the line's stamp, unwrapped by the caller. Returns what the line says about the
  // clock after the line before (kNormal for the first line) and sets *step_seconds at a step.
  Continuity add(const Record& r, int64_t stamp, long line, int64_t* step_seconds = nullptr);
  size_t size() const { return samples_.size(); }
  ShareSample operator[](size_t i) const {
    const Packed& p = samples_[i];
    return {p.rest != kWide ? static_cast<int32_t>(p.rest & kWallMask) : wide(i).wall, p.cpu_us};
  }
  // The system time of the run of line i, in µs (saturated at UINT32_MAX).
  uint32_t system_us(size_t i) const {
    const Packed& p = samples_[i];
    return p.rest != kWide ? p.rest >> kWallBits : wide(i).system_us;
  }
  int64_t first_stamp() const { return first_stamp_; }
  // The input's line number of sample i.
  int64_t line(size_t i) const;
  // The first sample whose line is at least line; size() when there is none.
  size_t index(int64_t line) const;

 private:
  // A sample in 8 bytes: the CPU µs, then the wall seconds in the low kWallBits bits of rest and
  // the system µs above them. The rare line whose gap or system time does not fit there (a
  // pause of over an hour, a new process whose clock lies earlier, a run with over a second of
  // system time) has rest kWide and its values in wide_.
  static constexpr int kWallBits = 12;
  static constexpr uint32_t kWallMask = (1u << kWallBits) - 1;
  static constexpr uint32_t kWide = UINT32_MAX;  // its wall bits are kWallMask, never a wall
  struct Packed {
    uint32_t cpu_us;
    uint32_t rest;
  };
  static_assert(sizeof(Packed) == 8);
  struct Wide {
    size_t index;
    int32_t wall;
    uint32_t system_us;
  };
  const Wide& wide(size_t i) const;
  std::deque<Packed> samples_;
  std::vector<Wide> wide_;                    // by index
  LineIndex lines_;                           // most inputs keep one entry
  int64_t first_stamp_ = 0, last_stamp_ = 0;  // the first on the timeline, the last as read
  Record last_{};                             // the line before
};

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
