// The median and the quartiles of per-round figures, as the benchmark's tables give them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

struct Spread {
  double median, p25, p75;
};

inline Spread spread_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {0, 0, 0};
  const size_t n = v.size();
  return {v[n / 2], v[n / 4], v[n - 1 - n / 4]};
}
