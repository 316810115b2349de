// The --follow window: exactly the runs whose stamps lie within the last `seconds` of the
// stream's newest stamp. A clock set back empties it; its memory is bounded by its length.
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
  // How often a clock set back has emptied the window.
  long resets() const { return resets_; }
  // The figures of the runs in the window.
  Stats figures(const SlowdownRule& rule) const;

 private:
  struct Entry {
    Record rec;
    long line;
    int64_t stamp;  // unwrapped
  };
  double seconds_;
  std::deque<Entry> entries_;
  int64_t newest_ = 0;
  long resets_ = 0;
};

// Rated runs by rating, for a histogram that sums across hosts: bucket k counts the runs
// rated at most kBounds[k] kflops, the last bucket every run.
struct RatingHistogram {
  static constexpr int kBuckets = 59;
  static const double kBounds[kBuckets];  // kflops, 1e6 to 2.09e8, steps of at most 10 %
  long counts[kBuckets + 1] = {};
  int64_t sum = 0;  // kflops
  long count = 0;
  void add(int32_t rating);
};

// What the metrics count over the whole stream, beyond the window.
struct Totals {
  long runs = 0, unrated = 0, rejected = 0;
  RatingHistogram ratings;
  void add(const Record& r) {
    runs++;
    if (r.rating == kUnrated)
      unrated++;
    else
      ratings.add(r.rating);
  }
  long slowdowns = 0;
  int64_t counted_until = INT64_MIN;  // end stamp of the newest slowdown already counted
  long resets = 0;
  // Counts the slowdowns among these that began after the last one counted; after the
  // window was emptied by a clock set back, every slowdown in it is new.
  void count(const Slowdowns& seen, long window_resets);
};

}  // namespace report
