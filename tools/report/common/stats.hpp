// The few statistics the report takes of its values: percentiles of sorted values, order
// statistics of integers that are not to be copied, and the median of unsorted ones.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace report {

// The ranks percentile() interpolates between for p of n > 0 values, and the weight of hi.
struct Ranks {
  size_t lo, hi;
  double at;
};
inline Ranks percentile_ranks(size_t n, double p) {
  const double h = p * static_cast<double>(n - 1);
  const auto lo = static_cast<size_t>(std::floor(h));
  return {lo, std::min(lo + 1, n - 1), h - static_cast<double>(lo)};
}
inline double between(double a, double b, double at) {
  return a + at * (b - a);
}

// Linear interpolation between the closest ranks of sorted values, p in [0, 1]; 0 for none.
template <class T>
double percentile(std::span<const T> sorted, double p) {
  if (sorted.empty()) return 0;
  const Ranks k = percentile_ranks(sorted.size(), p);
  return between(static_cast<double>(sorted[k.lo]), static_cast<double>(sorted[k.hi]), k.at);
}

// The values of the given ranks (0-based, in sorted order, each below n) of n values
// value(i), by radix selection: three passes over them, all ranks at once, in memory that does
// not grow with n, where a sorted copy would take 4 bytes a value on top of a series that may
// be all the memory a window takes.
template <class Value>
void order_statistics(size_t n, Value value, std::span<const size_t> ranks,
                      std::span<int32_t> out) {
  constexpr int kShift[] = {21, 10, 0}, kBits[] = {11, 11, 10};
  constexpr size_t kBuckets = size_t{1} << 11;
  const size_t m = ranks.size();
  std::vector<uint32_t> prefix(m, 0), mask(m, 0);
  std::vector<size_t> left(ranks.begin(), ranks.end());  // of the values under the prefix
  std::vector<size_t> count(m * kBuckets);
  for (int d = 0; d < 3; d++) {
    const uint32_t digit = (uint32_t{1} << kBits[d]) - 1;
    std::fill(count.begin(), count.end(), 0);
    for (size_t i = 0; i < n; i++) {
      // Biased, so that unsigned order is the signed one.
      const uint32_t u = static_cast<uint32_t>(value(i)) ^ 0x80000000u;
      for (size_t r = 0; r < m; r++)
        if ((u & mask[r]) == prefix[r]) count[r * kBuckets + (u >> kShift[d] & digit)]++;
    }
    for (size_t r = 0; r < m; r++) {
      size_t b = 0;
      while (left[r] >= count[r * kBuckets + b]) left[r] -= count[r * kBuckets + b++];
      prefix[r] |= static_cast<uint32_t>(b) << kShift[d];
      mask[r] |= digit << kShift[d];
    }
  }
  for (size_t r = 0; r < m; r++) out[r] = static_cast<int32_t>(prefix[r] ^ 0x80000000u);
}

// The median, the mean of the middle two for an even count; 0 for none. Reorders v, in time
// linear in its size.
double median_of(std::span<double> v);

}  // namespace report
