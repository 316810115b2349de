// The input's line numbers of a series of items, kept only where they skip: consecutive lines
// cost nothing, so a series of runs or samples pays for its lines only at rejected lines,
// restarts and the like.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace report {

class LineIndex {
 public:
  using Skip = std::pair<size_t, int64_t>;  // (item, line)
  // Item `item`, the next after those added so far, comes from line `line`.
  void add(size_t item, int64_t line) {
    if (skips_.empty() ||
        line != skips_.back().second + static_cast<int64_t>(item - skips_.back().first))
      skips_.emplace_back(item, line);
  }
  // The line of item i: that of the last skip at or before it, plus the items since.
  int64_t line(size_t i) const {
    auto at = std::upper_bound(skips_.begin(), skips_.end(), i,
                               [](size_t v, const Skip& s) { return v < s.first; });
    --at;  // the first item always has an entry
    return at->second + static_cast<int64_t>(i - at->first);
  }
  // The first of `items` items whose line is at least line; items when there is none.
  size_t first_at(int64_t line, size_t items) const {
    auto at = std::upper_bound(skips_.begin(), skips_.end(), line,
                               [](int64_t v, const Skip& s) { return v < s.second; });
    if (at == skips_.begin()) return 0;
    const size_t end = at == skips_.end() ? items : at->first;
    --at;
    // A line among skipped ones falls to the next item.
    return std::min(end, at->first + static_cast<size_t>(line - at->second));
  }
  // The first item and every item whose line does not follow the one before, in order.
  const std::vector<Skip>& skips() const { return skips_; }
  void clear() { skips_.clear(); }

 private:
  std::vector<Skip> skips_;
};

}  // namespace report
