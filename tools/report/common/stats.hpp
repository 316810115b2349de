// The few statistics the report takes of its values: percentiles of sorted values and the
// median of unsorted ones.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace report {

// Linear interpolation between the closest ranks of sorted values, p in [0, 1]; 0 for none.
template <class T>
double percentile(std::span<const T> sorted, double p) {
  if (sorted.empty()) return 0;
  const double h = p * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<size_t>(std::floor(h));
  const size_t hi = std::min(lo + 1, sorted.size() - 1);
  const auto a = static_cast<double>(sorted[lo]), b = static_cast<double>(sorted[hi]);
  return a + (h - static_cast<double>(lo)) * (b - a);
}

// The median, the mean of the middle two for an even count; 0 for none. Reorders v, in time
// linear in its size.
double median_of(std::span<double> v);

}  // namespace report
