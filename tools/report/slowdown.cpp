// The slowdown detector. The runs are cut into intervals of a sixth of the minimum duration and
// each interval is reduced to its median rating, which a lone outlier or a burst of a few
// seconds cannot move and whose noise shrinks with the number of runs in it, whatever the
// log's own spread. Over those medians a baseline is kept: the median of the last ten minutes
// (at least ten minimum durations) of intervals that were at the normal level. An interval
// enters a slowdown when its level (the median of it and its neighbours) falls three quarters
// of the minimum drop below the baseline and leaves it when it comes back within a quarter;
// while it is slow the baseline is frozen, so a drop that never recovers stays a slowdown to
// the end, and a slow drift of a few percent is followed instead of reported. The walk runs
// forwards and backwards, so a log that starts slow is measured against the level it goes on
// to hold. Each stretch is then measured again as a whole, and kept when it lasts the minimum
// duration and its median is the minimum drop below the baseline around it.
#include "slowdown.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

namespace report {

namespace {

struct Interval {
  size_t first, last;  // runs
  double median;
};

double median_of(std::vector<double>& v) {
  if (v.empty()) return 0;
  const size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(mid), v.end());
  const double hi = v[mid];
  if (v.size() % 2 == 1) return hi;
  const double lo = *std::max_element(v.begin(), v.begin() + static_cast<long>(mid));
  return lo + (hi - lo) / 2;
}

// One walk over the intervals in the given direction, marking those inside a slowdown.
void walk(const std::vector<Interval>& iv, const std::vector<double>& level, size_t horizon,
          double drop, bool forwards, std::vector<char>& slow) {
  const size_t n = iv.size();
  std::deque<double> normal;
  for (size_t k = 0; k < std::min(n, horizon); k++)
    normal.push_back(iv[forwards ? k : n - 1 - k].median);
  std::vector<double> scratch;
  bool in = false;
  size_t start = 0;
  for (size_t step = 0; step < n; step++) {
    const size_t j = forwards ? step : n - 1 - step;
    scratch.assign(normal.begin(), normal.end());
    const double baseline = median_of(scratch);
    if (!in && level[j] < baseline * (1 - 0.75 * drop)) {
      in = true;
      start = step;
    } else if (in && level[j] >= baseline * (1 - 0.25 * drop)) {
      in = false;
      for (size_t s = start; s < step; s++) slow[forwards ? s : n - 1 - s] = 1;
    }
    if (!in) {
      normal.push_back(iv[j].median);
      if (normal.size() > horizon) normal.pop_front();
    }
  }
  if (in)
    for (size_t s = start; s < n; s++) slow[forwards ? s : n - 1 - s] = 1;
}

}  // namespace

Slowdowns find_slowdowns(const Runs& runs, const SlowdownRule& rule) {
  Slowdowns out;
  if (runs.empty()) return out;
  const double width = std::clamp(rule.min_seconds / 6, 1.0, 3600.0);
  const size_t horizon =
      std::max<size_t>(1, static_cast<size_t>(std::max(600.0, 10 * rule.min_seconds) / width));
  const size_t span_intervals = std::max<size_t>(1, static_cast<size_t>(rule.min_seconds / width));

  std::vector<Interval> iv;
  std::vector<double> scratch;
  const int64_t t0 = runs.front().stamp;
  for (size_t k = 0; k < runs.size();) {
    const auto key = static_cast<int64_t>(std::floor((runs[k].stamp - t0) / width));
    size_t e = k;
    scratch.clear();
    while (e < runs.size() && static_cast<int64_t>(std::floor((runs[e].stamp - t0) / width)) == key)
      scratch.push_back(runs[e++].rating);
    iv.push_back({k, e - 1, median_of(scratch)});
    k = e;
  }
  const size_t n = iv.size();
  std::vector<double> level(n);
  for (size_t j = 0; j < n; j++) {
    scratch.clear();
    for (size_t i = j > 0 ? j - 1 : 0; i <= std::min(n - 1, j + 1); i++)
      scratch.push_back(iv[i].median);
    level[j] = n >= 3 && (j == 0 || j == n - 1) ? iv[j].median : median_of(scratch);
  }

  std::vector<char> slow(n, 0);
  walk(iv, level, horizon, rule.min_drop, true, slow);
  walk(iv, level, horizon, rule.min_drop, false, slow);
  // Two stretches a single normal interval apart are one event that noise split.
  for (size_t j = 1; j + 1 < n; j++)
    if (!slow[j] && slow[j - 1] && slow[j + 1]) slow[j] = 1;

  // The baseline of a stretch: the normal intervals nearest before it, topped up from after.
  auto baseline_around = [&](size_t a, size_t b) {
    scratch.clear();
    for (size_t j = a; j-- > 0 && scratch.size() < horizon;)
      if (!slow[j]) scratch.push_back(iv[j].median);
    const size_t enough = std::min(horizon, std::max<size_t>(span_intervals, horizon / 2));
    for (size_t j = b + 1; j < n && scratch.size() < enough; j++)
      if (!slow[j]) scratch.push_back(iv[j].median);
    return median_of(scratch);
  };

  std::vector<char> kept(n, 0);
  for (size_t a = 0; a < n;) {
    if (!slow[a]) {
      a++;
      continue;
    }
    size_t b = a;
    while (b + 1 < n && slow[b + 1]) b++;
    const Run& first = runs[iv[a].first];
    const Run& last = runs[iv[b].last];
    scratch.clear();
    for (size_t k = iv[a].first; k <= iv[b].last; k++) scratch.push_back(runs[k].rating);
    const double lvl = median_of(scratch);
    const double base = baseline_around(a, b);
    const double ratio = base > 0 ? lvl / base : 1;
    if (static_cast<double>(last.stamp - first.stamp + 1) >= rule.min_seconds &&
        ratio <= 1 - rule.min_drop) {
      out.events.push_back({first.stamp, last.stamp, first.line, last.line, lvl, base, ratio});
      std::fill(kept.begin() + static_cast<long>(a), kept.begin() + static_cast<long>(b) + 1, 1);
    }
    a = b + 1;
  }

  scratch.clear();
  for (size_t j = n - std::min(n, span_intervals); j < n; j++) scratch.push_back(iv[j].median);
  out.level_now = median_of(scratch);
  out.active = kept[n - 1] != 0;
  if (out.active) {
    out.baseline_now = out.events.back().baseline;
  } else {
    scratch.clear();
    for (size_t j = n; j-- > 0 && scratch.size() < horizon;)
      if (!slow[j]) scratch.push_back(iv[j].median);
    out.baseline_now = median_of(scratch);
  }
  return out;
}

}  // namespace report
