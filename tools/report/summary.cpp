// The per-input figures.
#include "summary.hpp"

#include <algorithm>
#include <cmath>

namespace report {

namespace {

double seconds(const Reading& r, int field) {
  return static_cast<double>(r.sec) +
         static_cast<double>(r.frac) / static_cast<double>(units_per_second(field));
}

// The after-reading sits one index past its before-reading. Subtracting whole unit counts before
// the division keeps small differences exact: 2.999990 s to 3.000010 s is 20 µs, giving 0.00002.
double span(const Record& r, int before) {
  int64_t a, b;
  total_units(r.r[before + 1], before + 1, a);
  total_units(r.r[before], before, b);
  return static_cast<double>(a - b) / static_cast<double>(units_per_second(before));
}

bool below(const Reading& a, const Reading& b) {
  return a.sec < b.sec || (a.sec == b.sec && a.frac < b.frac);
}

}  // namespace

// Interpolates linearly between the two nearest ranks; sorted must be ascending and p within 0 to
// 1. Four values at p = 0.95 give h = 2.85, so the result lies 85% of the way from the third value
// to the fourth.
double percentile(const std::vector<int32_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  const double h = p * static_cast<double>(sorted.size() - 1);
  const size_t lo = static_cast<size_t>(std::floor(h));
  // At p = 1, or with a single value, lo is already the last index and lo + 1 would read past the
  // end.
  const size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] +
         (h - static_cast<double>(lo)) * (sorted[hi] - static_cast<double>(sorted[lo]));
}

void Summary::add(const Record& r, long line) {
  runs_.push_back({r.stamp, r.rating, line});
  user_ += span(r, kUserBefore);
  system_ += span(r, kSysBefore);
  clock_ += span(r, kClockBefore);
  if (have_last_) {
    // A new process starts its CPU clock again from next to nothing.
    if (below(r.r[kClockBefore], last_.r[kClockAfter])) {
      restarts_++;
    } else {
      // Stamps are the low 32 bits of the time: the difference is taken modulo 2^32, and a
      // clock set backwards leaves that pair out.
      const int32_t wall = static_cast<int32_t>(r.stamp - last_.stamp);
      // A stamp going from 4294967290 to 5 gives 11 and counts; one from 100 to 90 gives -10 and
      // adds neither CPU nor wall time, so both sums cover the same pairs.
      if (wall >= 0) {
        share_cpu_ +=
            seconds(r.r[kClockAfter], kClockAfter) - seconds(last_.r[kClockAfter], kClockAfter);
        share_wall_ += wall;
      }
    }
  }
  // Replaced even after a restart or a backward clock, so the next pair is measured from this
  // line.
  last_ = r;
  have_last_ = true;
}

Stats Summary::finish(const DipRule& rule) const {
  Stats s;
  s.rejected = rejected_;
  s.runs = static_cast<long>(runs_.size());
  s.restarts = restarts_;
  if (runs_.empty()) return s;
  s.first_stamp = runs_.front().stamp;
  s.last_stamp = runs_.back().stamp;
  s.span = static_cast<int32_t>(s.last_stamp - s.first_stamp);

  // The ratings are sorted in a copy because the dip scan below needs runs_ in the order added.
  std::vector<int32_t> sorted;
  sorted.reserve(runs_.size());
  double sum = 0;
  for (const Run& r : runs_) {
    sorted.push_back(r.rating);
    sum += r.rating;
  }
  std::sort(sorted.begin(), sorted.end());
  const double n = static_cast<double>(runs_.size());
  s.min = sorted.front();
  s.max = sorted.back();
  s.p5 = percentile(sorted, 0.05);
  s.median = percentile(sorted, 0.5);
  s.p95 = percentile(sorted, 0.95);
  s.mean = sum / n;
  double var = 0;
  for (const Run& r : runs_) var += (r.rating - s.mean) * (r.rating - s.mean);
  s.cv = s.mean != 0 ? std::sqrt(var / n) / std::fabs(s.mean) : 0;
  s.user = user_ / n;
  s.system = system_ / n;
  s.clock = clock_ / n;
  s.lines_per_minute = s.span > 0 ? n / (s.span / 60.0) : 0;
  // -1 marks a share that could not be measured, as with a single run.
  s.cpu_share = share_wall_ > 0 ? share_cpu_ / share_wall_ : -1;

  // A median of 2000 at 90 percent gives 1800; a run of exactly 1800 ends a dip.
  const double threshold = s.median * rule.percent / 100.0;
  size_t k = 0;
  while (k < runs_.size()) {
    if (!(runs_[k].rating < threshold)) {
      k++;
      continue;
    }
    size_t e = k;
    int32_t lowest = runs_[k].rating;
    while (e + 1 < runs_.size() && runs_[e + 1].rating < threshold) {
      e++;
      lowest = std::min(lowest, runs_[e].rating);
    }
    const long len = static_cast<long>(e - k + 1);
    if (len >= rule.runs) {
      s.dips.push_back({runs_[k].stamp, runs_[e].stamp, runs_[k].line, runs_[e].line, len, lowest});
    }
    k = e + 1;
  }
  return s;
}

}  // namespace report
