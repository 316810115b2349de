// The --follow window: the runs and shares of the last window of stamps, and what it has found.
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
          holding_ = held_baseline_ = false;
        }
        break;
      case Continuity::kStep:
        // As the summary does: the runs before the step move by it.
        for (Entry& e : entries_) e.stamp += step;
        shift_ += step;
        if (holding_) {
          held_.start_stamp += step;
          held_.end_stamp += step;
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
  // Stamps stay the stream's own across the 32-bit wrap, however far the window has slid.
  Summary sum(entries_.empty() ? 0 : entries_.front().raw);
  for (const Entry& e : entries_) sum.add(e.rec, e.line);
  // The baseline a slowdown began with stays while it is on and while the window still holds
  // any of it: measured against its own level, a window that is mostly that slowdown would
  // take the slow level for the normal one.
  if (held_baseline_ && !holding_ && (entries_.empty() || held_.end_stamp < entries_.front().stamp))
    held_baseline_ = false;
  SlowdownRule measured = rule;
  if (held_baseline_ && rule.baseline == 0) measured.baseline = held_.baseline;
  Stats s = sum.finish();
  s.slowdowns = find_slowdowns(sum.runs(), measured);
  const Slowdowns& d = s.slowdowns;
  if (holding_ && d.active) {
    // Still on: the event is the one that began before, however far the window has slid.
    Slowdown& now = s.slowdowns.events.back();
    if (now.start_stamp > held_.start_stamp) {
      now.start_stamp = held_.start_stamp;
      now.first_line = held_.first_line;
    }
    held_ = now;
  } else if (holding_) {
    holding_ = false;  // over; held_ keeps its baseline and its end
    if (!d.events.empty()) held_.end_stamp = std::max(held_.end_stamp, d.events.back().end_stamp);
  } else if (d.active) {
    holding_ = held_baseline_ = true;
    held_ = d.events.back();
  }
  add_evidence(s, sum.shares(), rule, starving);
  return s;
}

}  // namespace report
