// What the metrics count over a whole stream, beyond any window: the runs by kind, the rated
// ones as a histogram that sums across hosts, the rejected lines and the slowdowns seen. Fed
// once per record by the reading step, whichever path reads.
#pragma once

#include <cstdint>

#include "record.hpp"
#include "slowdown.hpp"

namespace report {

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

struct Totals {
  long runs = 0, unrated = 0, misbooked = 0, rejected = 0;
  RatingHistogram ratings;
  void add(const Record& r) {
    runs++;
    switch (classify(r)) {
      case RunKind::kRated:
        ratings.add(r.rating);
        break;
      case RunKind::kUnrated:
        unrated++;
        break;
      case RunKind::kMisbooked:
        misbooked++;
        break;
    }
  }
  // A file followed by name: how often it was rotated and found cut (copytruncate, by hand).
  bool followed_file = false;
  long rotations = 0, truncations = 0;
  long slowdowns = 0;
  int64_t counted_until = INT64_MIN;  // end stamp of the newest slowdown already counted
  long resets = 0;
  int64_t shift = 0;
  // Counts the slowdowns among these that began after the last one counted; after the
  // window was emptied, every slowdown in it is new; after a clock step the stamp counted to
  // moves with the runs.
  void count(const Slowdowns& seen, long window_resets, int64_t window_shift = 0);
};

}  // namespace report
