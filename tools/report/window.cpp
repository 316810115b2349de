#include "window.hpp"

namespace report {

void FollowWindow::push(const Record& r, long line) {
  const int64_t stamp = entries_.empty() ? r.stamp : unwrap(newest_, r.stamp);
  if (!entries_.empty() && stamp < newest_) {
    entries_.clear();  // the clock was set back: nothing before is within the window
    resets_++;
  }
  newest_ = stamp;
  entries_.push_back({r, line, stamp});
  // A run stays while its stamp is less than `seconds` older than the newest.
  while (static_cast<double>(newest_ - entries_.front().stamp) >= seconds_) entries_.pop_front();
}

Stats FollowWindow::figures(const SlowdownRule& rule) const {
  // Stamps stay the stream's own across the 32-bit wrap, however far the window has slid.
  Summary sum(entries_.empty() ? 0 : entries_.front().stamp);
  for (const Entry& e : entries_) sum.add(e.rec, e.line);
  return sum.finish(rule);
}

const double RatingHistogram::kBounds[kBuckets] = {
    1e5,   1.2e5, 1.5e5, 2e5,   2.5e5, 3e5, 4e5, 5e5, 6e5, 8e5, 1e6,
    1.2e6, 1.5e6, 2e6,   2.5e6, 3e6,   4e6, 5e6, 6e6, 8e6, 1e7, 1.2e7,
    1.5e7, 2e7,   2.5e7, 3e7,   4e7,   5e7, 6e7, 8e7, 1e8};

void RatingHistogram::add(int32_t rating) {
  int k = 0;
  while (k < kBuckets && rating > kBounds[k]) k++;
  counts[k]++;
  sum += rating;
  count++;
}

void Totals::count(const Slowdowns& seen, long window_resets) {
  if (window_resets != resets) {
    resets = window_resets;
    counted_until = INT64_MIN;
  }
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
