// The median by selection: the detector takes one per block over a rolling horizon, where a
// sort would cost a logarithm more.
#include "stats.hpp"

#include <algorithm>

namespace report {

double median_of(std::span<double> v) {
  if (v.empty()) return 0;
  const size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(mid), v.end());
  const double hi = v[mid];
  if (v.size() % 2 == 1) return hi;
  const double lo = *std::max_element(v.begin(), v.begin() + static_cast<long>(mid));
  return lo + (hi - lo) / 2;
}

}  // namespace report
