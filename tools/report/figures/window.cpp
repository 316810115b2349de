#include "window.hpp"

#include <algorithm>

#include "events.hpp"

namespace report {

void FollowWindow::push(const Record& r, long line) {
  const int64_t stamp = entries_.empty() ? r.stamp : unwrap(newest_, r.stamp);
  if (!entries_.empty()) {
    int64_t step = 0;
    const Entry& last = entries_.back();
    switch (continuity(last.rec, last.raw, r, stamp, step)) {
      case Continuity::kRestart:
        if (stamp < newest_) {
          entries_.clear();  // another clock: nothing before is within the window
          resets_++;
          held_ = {};
          moved_ = INT64_MIN / 2;
        }
        break;
      case Continuity::kStep:
        // As the summary does: the runs before the step move by it.
        for (Entry& e : entries_) e.stamp += step;
        shift_ += step;
        moved_ += step;
        if (held_.holding) {
          held_.slowdown.start_stamp += step;
          held_.slowdown.end_stamp += step;
        }
        break;
      case Continuity::kNormal:
        break;
    }
  }
  newest_ = stamp;
  entries_.push_back({r, line, stamp, stamp});
  // A run stays while its stamp is less than `seconds` older than the newest.
  while (static_cast<double>(newest_ - entries_.front().stamp) >= seconds_) entries_.pop_front();
}

Stats FollowWindow::figures(const SlowdownRule& rule, const StarvationRule& starving) {
  moved_ = newest_;
  return figures(rule, starving, held_);
}

Stats FollowWindow::peek(const SlowdownRule& rule, const StarvationRule& starving) const {
  Held held = held_;
  return figures(rule, starving, held);
}

Stats FollowWindow::figures(const SlowdownRule& rule, const StarvationRule& starving,
                            Held& held) const {
  // Stamps stay the stream's own across the 32-bit wrap, however far the window has slid.
  Summary sum(entries_.empty() ? 0 : entries_.front().raw);
  for (const Entry& e : entries_) sum.add(e.rec, e.line);
  // The baseline a slowdown began with stays while it is on and while the window still holds
  // any of it: measured against its own level, a window that is mostly that slowdown would
  // take the slow level for the normal one.
  Slowdown& h = held.slowdown;
  if (held.baseline && !held.holding && (entries_.empty() || h.end_stamp < entries_.front().stamp))
    held.baseline = false;
  SlowdownRule measured = rule;
  if (held.baseline && rule.baseline == 0) measured.baseline = h.baseline;
  Stats s = sum.finish();
  s.slowdowns = find_slowdowns(sum.runs(), measured);
  const Slowdowns& d = s.slowdowns;
  if (held.holding && d.active) {
    // Still on: the event is the one that began before, however far the window has slid.
    Slowdown& now = s.slowdowns.events.back();
    if (now.start_stamp > h.start_stamp) {
      now.start_stamp = h.start_stamp;
      now.first_line = h.first_line;
    }
    h = now;
  } else if (held.holding) {
    held.holding = false;  // over; the held one keeps its baseline and its end
    if (!d.events.empty()) h.end_stamp = std::max(h.end_stamp, d.events.back().end_stamp);
  } else if (d.active) {
    held.holding = held.baseline = true;
    h = d.events.back();
  }
  add_evidence(s, sum.shares(), rule, starving);
  return s;
}

void FollowFigures::push(const Record& r, long line) {
  window_.push(r, line);
  if (window_.due())
    counted_.count(window_.figures(rule_, starving_).slowdowns, window_.resets(), window_.shift());
}

Stats FollowFigures::figures(long& slowdowns) {
  Stats s = window_.peek(rule_, starving_);
  Totals now = counted_;
  now.count(s.slowdowns, window_.resets(), window_.shift());
  // A slowdown seen only between two moves may not be seen at the next; counted once, it
  // stays counted.
  shown_ = std::max(shown_, now.slowdowns);
  slowdowns = shown_;
  return s;
}

}  // namespace report
