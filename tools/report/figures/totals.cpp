// The stream's totals: the rating histogram's bounds and the slowdowns counted once each.
#include "totals.hpp"

namespace report {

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
