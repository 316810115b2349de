// Finds slowdowns: sustained stretches in which the rating's level is clearly below the level
// the machine normally delivers. A pure function of a series of runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

#include "line_index.hpp"

namespace report {

// One rated run: its stamp on the input's unbroken timeline, its line and its rating in kflops.
struct Run {
  int64_t stamp;
  int64_t line;
  int32_t rating;
};

// The rated runs of one input, 12 bytes a run. Line numbers are not stored per run: runs are
// added in line order, and a run's line is the one after its neighbour's wherever no other line
// came between, so only the places where they skip are kept (once per stretch of rated runs).
// Runs are kept in blocks rather than one array, so memory stays linear however many there are
// (a growing array would hold up to twice that, and three times while it moves).
class Runs {
 public:
  Runs() = default;
  Runs(std::initializer_list<Run> runs) {
    for (const Run& r : runs) push_back(r);
  }
  void push_back(const Run& r);
  size_t size() const { return runs_.size(); }
  bool empty() const { return runs_.empty(); }
  int64_t stamp(size_t i) const {
    const Packed& p = runs_[i];
    return static_cast<int64_t>(static_cast<uint64_t>(p.high) << 32 | p.low);
  }
  int32_t rating(size_t i) const { return runs_[i].rating; }
  int64_t line(size_t i) const { return lines_.line(i); }
  Run operator[](size_t i) const { return {stamp(i), line(i), rating(i)}; }
  Run front() const { return (*this)[0]; }
  Run back() const { return (*this)[size() - 1]; }
  // Moves run i's stamp by seconds.
  void shift(size_t i, int64_t seconds) { set_stamp(i, stamp(i) + seconds); }
  // Puts the runs in stamp order, runs of one stamp in line order; a series in order is left
  // as it is.
  void sort();

  class const_iterator {
   public:
    const_iterator(const Runs* runs, size_t i) : runs_(runs), i_(i) {}
    Run operator*() const { return (*runs_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

   private:
    const Runs* runs_;
    size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  // The stamp in two halves, so a run takes 12 bytes at an alignment of 4.
  struct Packed {
    uint32_t low;
    uint32_t high;
    int32_t rating;
  };
  static_assert(sizeof(Packed) == 12, "a run's record bounds the memory a log takes");
  void set_stamp(size_t i, int64_t stamp) {
    runs_[i].low = static_cast<uint32_t>(stamp);
    runs_[i].high = static_cast<uint32_t>(static_cast<uint64_t>(stamp) >> 32);
  }
  std::deque<Packed> runs_;
  LineIndex lines_;
};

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
