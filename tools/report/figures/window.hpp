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
    return !entries_.empty() && static_cast<double>(newest_ - moved_) >= interval_;
  }
  size_t size() const { return entries_.size(); }
  // How often a new process with its clock set back has emptied the window.
  long resets() const { return resets_; }
  // The seconds by which clock steps have moved the stamps seen so far.
  int64_t shift() const { return shift_; }
  // The figures of the runs in the window, with the slowdown that is on held, and the
  // starvations and evidence found within the window; the held slowdown moves on with them.
  Stats figures(const SlowdownRule& rule, const StarvationRule& starving = {});
  // The same figures, the state left as it was: for figures wanted between two moves.
  Stats peek(const SlowdownRule& rule, const StarvationRule& starving = {}) const;

 private:
  struct Entry {
    Record rec;
    long line;
    int64_t raw;    // the record's stamp, unwrapped
    int64_t stamp;  // on the timeline: raw moved by every clock step since
  };
  // The slowdown on at the last figures, kept from when it began, and whether its baseline
  // still stands (it does while the window holds any of it).
  struct Held {
    bool holding = false;
    bool baseline = false;
    Slowdown slowdown{};
  };
  Stats figures(const SlowdownRule& rule, const StarvationRule& starving, Held& held) const;
  double seconds_, interval_;
  std::deque<Entry> entries_;
  int64_t newest_ = 0;
  long resets_ = 0;
  int64_t shift_ = 0;
  int64_t moved_ = INT64_MIN / 2;  // the newest stamp when the state last moved on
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
