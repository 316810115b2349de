// The series of one input that the detectors read and the summary keeps: its rated runs and,
// line by line, what each line adds to the CPU share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

#include "line_index.hpp"
#include "record.hpp"

namespace report {

// One rated run: its stamp on the input's unbroken timeline, its line and its rating in kflops.
struct Run {
  int64_t stamp;
  int64_t line;
  int32_t rating;
};

// The one re-basing at clock steps: within one process the items before a step move by its
// size (and by every later step's), so the process keeps one unbroken timeline whose latest
// stamps are the clock's own. An item is held by its key, its stamp less the steps seen before
// it; its place on the timeline is its key plus every step seen since the start, so a step
// moves every item before it and none after it without touching any of them.
class StepShift {
 public:
  // A step of seconds between the item just keyed and the next.
  void step(int64_t seconds) { seconds_ += seconds; }
  // The key of an item stamped now, after every step seen so far.
  int64_t key(int64_t stamp) const { return stamp - seconds_; }
  // Where an item of this key lies on the timeline now.
  int64_t stamp(int64_t key) const { return key + seconds_; }
  // The steps seen so far, added up.
  int64_t seconds() const { return seconds_; }

 private:
  int64_t seconds_ = 0;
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
// pair counts no share and the lines before it move by the step (shift()), as the runs do.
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
  int64_t first_stamp() const { return shift_.stamp(first_key_); }
  // The steps seen so far: the line the series last took is keyed by it.
  const StepShift& shift() const { return shift_; }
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
  std::vector<Wide> wide_;  // by index
  LineIndex lines_;         // most inputs keep one entry
  StepShift shift_;
  int64_t first_key_ = 0, last_key_ = 0;  // of the first line and of the last
  int64_t last_stamp_ = 0;                // the last as read
  Record last_{};                         // the line before
};

}  // namespace report
