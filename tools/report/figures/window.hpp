// The --follow window: exactly the runs whose stamps lie within the last `seconds` of the
// stream's newest stamp, on the timeline the summary keeps across clock steps (a step within
// one process moves the runs before it; a new process whose clock lies earlier empties it).
// Its memory is bounded by its length. A slowdown that is on is held past the window: it is
// measured against the baseline it began with until the level returns.
#pragma once

#include <cstdint>
#include <deque>

#include "record.hpp"
#include "summary.hpp"

namespace report {

class FollowWindow {
 public:
  explicit FollowWindow(double seconds) : seconds_(seconds) {}
  void push(const Record& r, long line);
  size_t size() const { return entries_.size(); }
  // How often a new process with its clock set back has emptied the window.
  long resets() const { return resets_; }
  // The seconds by which clock steps have moved the stamps seen so far.
  int64_t shift() const { return shift_; }
  // The figures of the runs in the window, with the slowdown that is on held, and the
  // starvations and evidence found within the window.
  Stats figures(const SlowdownRule& rule, const StarvationRule& starving = {});

 private:
  struct Entry {
    Record rec;
    long line;
    int64_t raw;    // the record's stamp, unwrapped
    int64_t stamp;  // on the timeline: raw moved by every clock step since
  };
  double seconds_;
  std::deque<Entry> entries_;
  int64_t newest_ = 0;
  long resets_ = 0;
  int64_t shift_ = 0;
  // The slowdown on at the last figures, kept from when it began, and whether its baseline
  // still stands (it does while the window holds any of it).
  bool holding_ = false;
  bool held_baseline_ = false;
  Slowdown held_{};
};

}  // namespace report
