// The evidence of a slowdown. Sums are kept in integers (seconds, µs), so the shares of a
// stretch are exact but for the rounding of its stamps, which is at most one second of wall
// time for each unbroken piece.
#include "evidence.hpp"

#include <algorithm>
#include <utility>

namespace report {

namespace {

struct Sums {
  int64_t wall = 0, cpu_us = 0, system_us = 0, lines = 0, pieces = 0;

  void add(const ShareSeries& series, size_t i) {
    const ShareSample& s = series[i];
    wall += s.wall;
    cpu_us += s.cpu_us;
    system_us += series.system_us(i);
    lines++;
  }
  double share() const {
    return wall > 0 ? static_cast<double>(cpu_us) / 1e6 / static_cast<double>(wall) : -1;
  }
  double system() const {
    return cpu_us > 0 ? static_cast<double>(system_us) / static_cast<double>(cpu_us) : -1;
  }
  double per_minute() const {
    return wall > 0 ? static_cast<double>(lines) * 60 / static_cast<double>(wall) : -1;
  }
};

bool counts(const ShareSample& s) {
  return s.cpu_us != kNoShare;
}

}  // namespace

std::vector<std::pair<int64_t, int64_t>> merge_ranges(std::vector<std::pair<int64_t, int64_t>> r) {
  for (auto& [lo, hi] : r)
    if (lo > hi) std::swap(lo, hi);
  std::sort(r.begin(), r.end());
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const auto& x : r) {
    if (!out.empty() && x.first <= out.back().second + 1)
      out.back().second = std::max(out.back().second, x.second);
    else
      out.push_back(x);
  }
  return out;
}

Cause cause_of(const Evidence& e) {
  if (e.cpu_share < 0 || e.baseline_cpu_share <= 0) return Cause::kUnknown;
  if (e.cpu_share_most >= 0 && e.cpu_share_most < kShareFell * e.baseline_cpu_share)
    return Cause::kStarved;
  if (e.system_share >= 0 && e.baseline_system_share >= 0 &&
      e.system_share >= e.baseline_system_share + kSystemRise &&
      e.system_share >= kSystemFactor * e.baseline_system_share)
    return Cause::kKernel;
  return Cause::kCore;
}

const char* cause_name(Cause c) {
  switch (c) {
    case Cause::kCore:
      return "core";
    case Cause::kStarved:
      return "starved";
    case Cause::kKernel:
      return "kernel";
    case Cause::kUnknown:
      break;
  }
  return nullptr;
}

Evidence slowdown_evidence(const ShareSeries& series, int64_t first_line, int64_t last_line,
                           const std::vector<std::pair<int64_t, int64_t>>& excluded,
                           double around) {
  Evidence e;
  if (series.size() == 0) return e;
  // Runs of one stamp in concatenated logs can put the first line after the last.
  if (first_line > last_line) std::swap(first_line, last_line);
  const size_t a = series.index(first_line);
  const size_t b = std::min(series.index(last_line + 1), series.size());
  if (a >= b) return e;
  // Sample i is the gap from line i - 1 to line i: run i's own CPU time and its line's writing.
  Sums in;
  bool open = false;
  for (size_t i = a; i < b; i++) {
    if (!counts(series[i])) {
      open = false;
      continue;
    }
    if (!open) in.pieces++;
    open = true;
    in.add(series, i);
  }
  auto outside = [&](size_t i) {
    const int64_t line = series.line(i);
    auto at = std::upper_bound(
        excluded.begin(), excluded.end(), line,
        [](int64_t v, const std::pair<int64_t, int64_t>& r) { return v < r.first; });
    return at == excluded.begin() || line > (at - 1)->second;
  };
  Sums base;
  int64_t elapsed = 0;
  // From the start of the gap of sample i to the stretch's start (the line before its first).
  for (size_t i = a; counts(series[a]) && i-- > 0;) {
    elapsed += series[i].wall;
    if (!counts(series[i]) || static_cast<double>(elapsed) > around) break;
    if (outside(i)) base.add(series, i);
  }
  elapsed = 0;
  for (size_t i = b; i < series.size(); i++) {
    elapsed += series[i].wall;
    if (!counts(series[i]) || static_cast<double>(elapsed) > around) break;
    if (outside(i)) base.add(series, i);
  }
  e.cpu_share = in.share();
  e.system_share = in.system();
  e.lines_per_minute = in.per_minute();
  if (in.wall > in.pieces)
    e.cpu_share_most =
        static_cast<double>(in.cpu_us) / 1e6 / static_cast<double>(in.wall - in.pieces);
  e.baseline_cpu_share = base.share();
  e.baseline_system_share = base.system();
  e.baseline_lines_per_minute = base.per_minute();
  e.cause = cause_of(e);
  return e;
}

double recent_share(const ShareSeries& series, int64_t seconds) {
  Sums s;
  for (size_t i = series.size(); i-- > 0;) {
    const ShareSample& x = series[i];
    if (!counts(x) || (s.lines > 0 && s.wall + x.wall > seconds)) break;
    s.add(series, i);
  }
  return s.share();
}

}  // namespace report
