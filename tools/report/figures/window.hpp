// The --follow window: exactly the runs whose stamps lie within the last `seconds` of the
// stream's newest stamp, on the timeline the summary keeps across clock steps (a step within
// one process moves the runs before it; a new process whose clock lies earlier empties it).
// Its memory is bounded by its length. A slowdown that is on is held past the window: it is
// measured against the baseline it began with until the level returns. That state moves on
// with the stream's stamps alone (once they have advanced an interval), never with the time
// the figures are taken at, so a log read at once or as it is written ends with one answer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <utility>

#include "record.hpp"
#include "summary.hpp"
#include "totals.hpp"

namespace report {

class FollowWindow {
 public:
  // interval: how far the stamps advance between two moves of the state (due()); 0: every run.
  explicit FollowWindow(double seconds, double interval = 0)
      : seconds_(seconds), interval_(interval) {}
  void push(const Record& r, long line);
  // Whether the stamps have advanced an interval since the state last moved on.
  bool due() const {
    return !runs_.empty() && static_cast<double>(newest_ - shift_.stamp(moved_)) >= interval_;
  }
  size_t size() const { return runs_.size(); }
  // How often a new process with its clock set back has emptied the window.
  long resets() const { return resets_; }
  // The seconds by which clock steps have moved the stamps seen so far.
  int64_t shift() const { return shift_.seconds(); }
  // The figures of the runs in the window, with the slowdown that is on held, and the
  // starvations and evidence found within the window; the held slowdown moves on with them.
  Stats figures(const SlowdownRule& rule, const StarvationRule& starving = {});
  // The slowdowns of those figures, the state moved on as they move it: where no slowdown
  // is held and the window's levels lie too close together for any to begin, none is looked
  // for (there is none to find), so a quiet window costs one pass over its blocks.
  Slowdowns move(const SlowdownRule& rule, const StarvationRule& starving = {});
  // The same figures, the state left as it was: for figures wanted between two moves.
  Stats peek(const SlowdownRule& rule, const StarvationRule& starving = {}) const;

 private:
  // A run in 16 bytes: what the figures read of its record, its stamp and CPU clock as the
  // steps from the run before (the front's are front_raw_ and clock_). The rare run that does
  // not fit (a restart, a stamp that goes back or on by more than 255 s, a run of over 65 ms of
  // system time, a split of user and system time more than 127 µs from the clock's) has
  // clock_ns kWide and its record in wide_. Runs are numbered from the first ever pushed.
  struct Packed {
    int32_t rating;
    uint32_t clock_ns;  // the CPU clock after it less the one after the run before
    uint32_t span_ns;   // its CPU-clock span
    uint16_t system_us;
    int8_t rest_us;      // span_ns / 1000 less the system and the user µs
    uint8_t stamp_step;  // its stamp as written less the one of the run before
  };
  static_assert(sizeof(Packed) == 16, "a run's record bounds the memory a window takes");
  static constexpr uint32_t kWide = UINT32_MAX;
  // A run's record as the figures read it, given its stamp and the CPU clock after it.
  Record record(const Packed& p, uint32_t stamp, int64_t clock_after) const;
  void pop_front();
  // The slowdown on at the last figures, kept from when it began (its stamps as keys of
  // shift_), and whether its baseline still stands (it does while the window holds any of it).
  struct Held {
    bool holding = false;
    bool baseline = false;
    Slowdown slowdown{};
  };
  Stats figures(const SlowdownRule& rule, const StarvationRule& starving, Held& held) const;
  // ... of the window's summary, finished as s.
  Stats figures(const SlowdownRule& rule, const StarvationRule& starving, Held& held,
                const Summary& sum, Stats s) const;
  // The summary of the runs in the window, unfinished.
  Summary summary() const;
  double seconds_, interval_;
  std::deque<Packed> runs_;
  std::deque<std::pair<uint64_t, Record>> wide_;    // by run
  std::deque<std::pair<uint64_t, int64_t>> steps_;  // a clock step at a run, by run
  std::deque<std::pair<uint64_t, int64_t>> lines_;  // the line of a run where lines skip
  uint64_t front_ = 0;                              // the number of the first run
  int64_t front_raw_ = 0;                           // its stamp unwrapped
  int64_t clock_ = 0;                               // its CPU clock after it, ns
  Record last_{};                                   // the newest run
  int64_t newest_ = 0;
  long resets_ = 0;
  // The steps seen, and those seen up to the first run: its key is its stamp less those.
  StepShift shift_, front_shift_;
  int64_t front_stamp() const { return shift_.stamp(front_shift_.key(front_raw_)); }
  int64_t moved_ = INT64_MIN / 2;  // the key of the newest stamp when the state last moved on
  Held held_;
};

// The figures --follow writes of one stream: its window, moved on whenever the stamps have
// advanced an interval, and the slowdowns counted at those moves. Figures taken between the
// moves (whenever the metrics are due) leave the state as it was, so they never change what
// comes after; the count they show only ever rises.
class FollowFigures {
 public:
  // The state moves on every interval of stamps, but no more often than a window holds
  // kMovesPerWindow times: each move takes the window's figures, so a backlog read at once
  // costs that many per window's span of stamps whatever the interval.
  static constexpr double kMovesPerWindow = 240;
  FollowFigures(double window, double interval, const SlowdownRule& rule,
                const StarvationRule& starving)
      : window_(window, std::max(interval, window / kMovesPerWindow)),
        rule_(rule),
        starving_(starving) {}
  void push(const Record& r, long line);
  // The slowdowns seen so far are left uncounted: they were read back from before a restart.
  void forget_counted() { counted_.slowdowns = 0; }
  // The figures of the window now, and the slowdowns seen since the start.
  Stats figures(long& slowdowns);
  const FollowWindow& window() const { return window_; }

 private:
  FollowWindow window_;
  SlowdownRule rule_;
  StarvationRule starving_;
  Totals counted_;  // of the slowdowns only
  long shown_ = 0;
};

}  // namespace report
