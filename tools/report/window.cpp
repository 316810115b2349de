#include "window.hpp"

#include <algorithm>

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
  Stats s = sum.finish(measured);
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

// 25 a decade, about 10**(1/25) = 9.6 % apart and never more than 10 %, rounded to three
// digits; from 1e9 flops/s, below the slowest scalar build's rating, to 2.09e11, above the
// widest AVX-512 core's.
const double RatingHistogram::kBounds[kBuckets] = {
    1e6,    1.1e6,  1.2e6,  1.32e6, 1.45e6, 1.59e6, 1.74e6, 1.91e6, 2.09e6, 2.29e6, 2.51e6, 2.75e6,
    3.02e6, 3.31e6, 3.63e6, 3.98e6, 4.37e6, 4.79e6, 5.25e6, 5.75e6, 6.31e6, 6.92e6, 7.59e6, 8.32e6,
    9.12e6, 1e7,    1.1e7,  1.2e7,  1.32e7, 1.45e7, 1.59e7, 1.74e7, 1.91e7, 2.09e7, 2.29e7, 2.51e7,
    2.75e7, 3.02e7, 3.31e7, 3.63e7, 3.98e7, 4.37e7, 4.79e7, 5.25e7, 5.75e7, 6.31e7, 6.92e7, 7.59e7,
    8.32e7, 9.12e7, 1e8,    1.1e8,  1.2e8,  1.32e8, 1.45e8, 1.59e8, 1.74e8, 1.91e8, 2.09e8};

void RatingHistogram::add(int32_t rating) {
  int k = 0;
  while (k < kBuckets && rating > kBounds[k]) k++;
  counts[k]++;
  sum += rating;
  count++;
}

void Totals::count(const Slowdowns& seen, long window_resets, int64_t window_shift) {
  if (window_resets != resets) {
    resets = window_resets;
    counted_until = INT64_MIN;
  }
  if (counted_until != INT64_MIN) counted_until += window_shift - shift;
  shift = window_shift;
  for (const Slowdown& d : seen.events) {
    if (d.start_stamp > counted_until) {
      slowdowns++;
      counted_until = d.end_stamp;
    } else if (d.end_stamp > counted_until) {
      counted_until = d.end_stamp;  // the same slowdown, grown since
    }
  }
}

}  // namespace report
