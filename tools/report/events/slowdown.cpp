// The slowdown detector. Everything is measured on the logarithm of the rating, so a level is a
// geometric mean and a ratio a difference, and every level is a trimmed mean (a fifth cut from
// each end): lone outliers and heavy tails cannot move it, and a mixture of a fast and a slow
// phase moves it smoothly with the share of each, where a median jumps between the two.
//
// 1. The runs are cut into blocks of at least a sixth of the minimum duration and at least
//    kBlockRuns runs, so a sparse log (a run a minute) is averaged as well as a dense one.
// 2. Candidates: over the block levels a rolling baseline is kept, the median of the last
//    kHorizon blocks that were at the normal level (or the fixed baseline the user gives). A
//    block enters a candidate at three quarters of the minimum drop below it and leaves within
//    a quarter; while slow the baseline stands still, so a drop that never recovers stays slow
//    to the end. The walk runs forwards and backwards, so a log that starts slow is measured
//    against the level it goes on to hold.
// 3. Each candidate's start and end are moved to the runs where the level changes (a change
//    point by least squares between the two known levels).
// 4. The test: the stretch's level must be the minimum drop below its baseline and lie
//    kMinSignificance deviations below it, the deviation being how far the mean of that many
//    blocks moves when nothing happens. That is estimated from the differences of neighbouring
//    means of 2^j blocks, which a level change moves only once, so slowdowns do not inflate it
//    and drift does not either; correlated noise (phases of a few seconds) shows there as it is.
// 5. Stretches a normal gap shorter than the minimum duration apart are one episode, measured
//    over its slow parts; an episode shorter than the minimum duration is dropped.
#include "slowdown.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include "stats.hpp"

namespace report {

namespace {

constexpr size_t kBlockRuns = 12;       // fewest runs in a block: its level's noise is then bounded
constexpr size_t kHorizon = 60;         // blocks in the rolling baseline
constexpr size_t kSearch = 3;           // blocks beyond a candidate searched for its boundaries
constexpr double kTrim = 0.2;           // share cut from each end by a trimmed mean
constexpr double kMinDeviation = 1e-3;  // the normal level is never taken as steadier than 0.1 %

double log_rating(const Runs& runs, size_t i) {
  return std::log(static_cast<double>(std::max<int32_t>(runs.rating(i), 1)));
}

// The trimmed mean of v[0, n); reorders v.
template <class T>
double trimmed_mean(T* v, size_t n) {
  if (n == 0) return 0;
  const auto cut = static_cast<size_t>(static_cast<double>(n) * kTrim);
  if (cut > 0) {
    std::nth_element(v, v + cut, v + n);
    std::nth_element(v + cut, v + (n - cut), v + n);
  }
  double s = 0;
  for (size_t k = cut; k < n - cut; k++) s += v[k];
  return s / static_cast<double>(n - 2 * cut);
}

struct Block {
  size_t first, last;  // runs
  double level;        // log
};

// The split s in [lo, hi + 1] that best fits runs [lo, s) at level `before` and [s, hi] at
// `after` (logs) by least squares. Each run's pull is bounded to the distance of the two
// levels beyond either, so an outlier moves the split by one run at most.
size_t change_point(const Runs& runs, size_t lo, size_t hi, double before, double after) {
  const double mid = (before + after) / 2, d = std::fabs(after - before);
  const double low = std::min(before, after) - d, high = std::max(before, after) + d;
  double cost = 0, best = 0;
  size_t at = lo;
  for (size_t i = lo; i <= hi; i++) {
    cost += (after - before) * (std::clamp(log_rating(runs, i), low, high) - mid);
    if (cost < best) {
      best = cost;
      at = i + 1;
    }
  }
  return at;
}

// How far the mean of q blocks' levels moves when nothing happens (log units).
struct Deviation {
  std::vector<double> by_scale;  // [j]: for means of 2^j blocks
  double per_run = 0;            // for logs of too few blocks: of one run, scaled by 1/sqrt(q)
  double runs_per_block = 1;

  double of_runs(double runs) const { return of_blocks(runs / runs_per_block); }
  double of_blocks(double q) const {
    q = std::max(1.0, q);
    if (by_scale.empty()) return std::max(kMinDeviation, per_run / std::sqrt(q * runs_per_block));
    // The largest measured scale no longer than the stretch: noise falls with the scale, so
    // a shorter scale never understates it. Past the largest scale measured (a ninth of the
    // series) the means of stretches that far apart are taken as independent.
    const auto j = static_cast<size_t>(std::floor(std::log2(q)));
    if (j < by_scale.size()) return by_scale[j];
    const double top = std::ldexp(1.0, static_cast<int>(by_scale.size() - 1));
    return by_scale.back() * std::sqrt(top / q);
  }
  // Of a stretch's level against a rolling baseline, whose own error (a median of kHorizon
  // blocks) adds to it; a fixed baseline has none.
  double of_stretch(double runs, bool fixed) const {
    return fixed ? of_runs(runs) : std::hypot(of_runs(runs), of_blocks(kHorizon));
  }
};

// The robust deviation of a series from the differences of its neighbours.
double deviation_of_differences(std::vector<double>& d) {
  return std::max(kMinDeviation, 1.4826 * median_of(d) / std::sqrt(2.0));
}

Deviation measure_deviation(const Runs& runs, const std::vector<Block>& bl) {
  Deviation dev;
  const size_t n = bl.size();
  dev.runs_per_block = static_cast<double>(runs.size()) / static_cast<double>(n);
  std::vector<double> means, diffs;
  for (size_t k = 1; n / k >= 9; k *= 2) {
    means.clear();
    for (size_t i = 0; i + k <= n; i += k) {
      double s = 0;
      for (size_t j = i; j < i + k; j++) s += bl[j].level;
      means.push_back(s / static_cast<double>(k));
    }
    diffs.clear();
    for (size_t i = 1; i < means.size(); i++) diffs.push_back(std::fabs(means[i] - means[i - 1]));
    dev.by_scale.push_back(deviation_of_differences(diffs));
  }
  if (dev.by_scale.empty()) {
    diffs.clear();
    for (size_t i = 1; i < runs.size(); i++)
      diffs.push_back(std::fabs(log_rating(runs, i) - log_rating(runs, i - 1)));
    dev.per_run = deviation_of_differences(diffs);
  }
  return dev;
}

// One walk over the blocks in the given direction, marking those inside a candidate. A
// candidate that ends without lying kMinSignificance deviations below its baseline was noise:
// its blocks join the normal ones after all, so the baseline stays the machine's normal level
// rather than the top of its noise.
void walk(const std::vector<Block>& bl, const std::vector<double>& level, const Deviation& dev,
          double fixed, double enter, double leave, bool forwards, std::vector<char>& slow) {
  const size_t n = bl.size();
  std::deque<double> normal;
  for (size_t k = 0; k < std::min(n, kHorizon); k++)
    normal.push_back(bl[forwards ? k : n - 1 - k].level);
  auto keep = [&](double l) {
    normal.push_back(l);
    if (normal.size() > kHorizon) normal.pop_front();
  };
  std::vector<double> scratch;
  bool in = false;
  size_t start = 0;
  double base = fixed;
  for (size_t step = 0; step < n; step++) {
    const size_t j = forwards ? step : n - 1 - step;
    if (!in && fixed == 0) {
      scratch.assign(normal.begin(), normal.end());
      base = median_of(scratch);
    }
    if (!in && level[j] < base + enter) {
      in = true;
      start = step;
    } else if (in && level[j] >= base + leave) {
      in = false;
      double sum = 0, count = 0;
      for (size_t s = start; s < step; s++) {
        const Block& b = bl[forwards ? s : n - 1 - s];
        sum += b.level * static_cast<double>(b.last - b.first + 1);
        count += static_cast<double>(b.last - b.first + 1);
      }
      const double mean = sum / count;
      const bool significant =
          mean < base + enter &&
          (base - mean) / dev.of_stretch(count, fixed != 0) >= kMinSignificance;
      for (size_t s = start; s < step; s++) {
        if (significant)
          slow[forwards ? s : n - 1 - s] = 1;
        else
          keep(bl[forwards ? s : n - 1 - s].level);
      }
    }
    if (!in) keep(bl[j].level);
  }
  if (in)
    for (size_t s = start; s < n; s++) slow[forwards ? s : n - 1 - s] = 1;
}

// A stretch of slow runs [first, last], or several making one episode.
struct Part {
  std::vector<std::pair<size_t, size_t>> spans;  // run ranges, in order
  double base;                                   // log
  double level = 0;                              // log
  double runs = 0;
};

// A stretch may hold every run, so its logs are kept as floats, 4 bytes a run, and taken about
// ref, a level of the series: a float then still resolves a part in ten million of the level.
void measure(const Runs& runs, double ref, Part& p, std::vector<float>& scratch) {
  scratch.clear();
  size_t count = 0;
  for (const auto& [a, b] : p.spans) count += b - a + 1;
  if (scratch.capacity() < count) std::vector<float>().swap(scratch);  // no doubling on growth
  scratch.reserve(count);
  for (const auto& [a, b] : p.spans)
    for (size_t k = a; k <= b; k++)
      scratch.push_back(static_cast<float>(log_rating(runs, k) - ref));
  p.runs = static_cast<double>(scratch.size());
  p.level = ref + trimmed_mean(scratch.data(), scratch.size());
}

// The level of runs [a, b), at most a tenth of the series or the last minimum duration.
double level_of(const Runs& runs, double ref, size_t a, size_t b, std::vector<double>& scratch) {
  scratch.clear();
  scratch.reserve(b - a);
  for (size_t k = a; k < b; k++) scratch.push_back(log_rating(runs, k) - ref);
  return std::exp(ref + trimmed_mean(scratch.data(), scratch.size()));
}

}  // namespace

Slowdowns find_slowdowns(const Runs& runs, const SlowdownRule& rule) {
  Slowdowns out;
  if (runs.empty()) return out;
  const size_t nr = runs.size();
  const auto width = static_cast<int64_t>(std::clamp(std::ceil(rule.min_seconds / 6), 1.0, 3600.0));
  const double fixed = rule.baseline > 0 ? std::log(rule.baseline) : 0;
  const double ok_ratio = 1 - rule.min_drop;

  std::vector<Block> bl;
  std::vector<double> scratch;
  for (size_t k = 0; k < nr;) {
    size_t e = k;
    scratch.clear();
    while (e < nr && (e - k < kBlockRuns || runs.stamp(e) < runs.stamp(k) + width))
      scratch.push_back(log_rating(runs, e++));
    if (e == nr && e - k < kBlockRuns && !bl.empty()) {
      // A short tail joins the block before it, so one last run cannot make a block.
      k = bl.back().first;
      bl.pop_back();
      scratch.clear();
      for (size_t j = k; j < nr; j++) scratch.push_back(log_rating(runs, j));
    }
    bl.push_back({k, e - 1, trimmed_mean(scratch.data(), scratch.size())});
    k = e;
  }
  const size_t n = bl.size();
  const double ref = bl[0].level;
  std::vector<double> level(n);
  for (size_t j = 0; j < n; j++) {
    if (n < 3 || j == 0 || j == n - 1) {
      level[j] = bl[j].level;
    } else {
      scratch.assign({bl[j - 1].level, bl[j].level, bl[j + 1].level});
      level[j] = median_of(scratch);
    }
  }

  std::vector<char> slow(n, 0);
  const double enter = std::log(1 - 0.75 * rule.min_drop),
               leave = std::log(1 - 0.25 * rule.min_drop);
  const Deviation dev = measure_deviation(runs, bl);
  walk(bl, level, dev, fixed, enter, leave, true, slow);
  if (fixed == 0) walk(bl, level, dev, fixed, enter, leave, false, slow);
  // Two stretches a single normal block apart are one candidate that noise split.
  for (size_t j = 1; j + 1 < n; j++)
    if (!slow[j] && slow[j - 1] && slow[j + 1]) slow[j] = 1;

  // The baseline of a candidate: the normal blocks nearest before it, topped up from after.
  auto baseline_around = [&](size_t a, size_t b) {
    if (fixed != 0) return fixed;
    scratch.clear();
    for (size_t j = a; j-- > 0 && scratch.size() < kHorizon;)
      if (!slow[j]) scratch.push_back(bl[j].level);
    for (size_t j = b + 1; j < n && scratch.size() < kHorizon / 2; j++)
      if (!slow[j]) scratch.push_back(bl[j].level);
    return scratch.empty() ? bl[a].level : median_of(scratch);
  };

  auto significance = [&](const Part& p) {
    return (p.base - p.level) / dev.of_stretch(p.runs, fixed != 0);
  };
  auto slow_enough = [&](const Part& p) {
    return std::exp(p.level - p.base) <= ok_ratio && significance(p) >= kMinSignificance;
  };

  std::vector<std::pair<size_t, size_t>> cand;  // blocks
  for (size_t a = 0; a < n;) {
    if (!slow[a]) {
      a++;
      continue;
    }
    size_t b = a;
    while (b + 1 < n && slow[b + 1]) b++;
    cand.emplace_back(a, b);
    a = b + 1;
  }

  std::vector<float> logs;
  std::vector<Part> parts;
  bool reaches_end = false;
  for (size_t c = 0; c < cand.size(); c++) {
    const auto [a, b] = cand[c];
    Part p{{{bl[a].first, bl[b].last}}, baseline_around(a, b)};
    measure(runs, ref, p, logs);
    if (p.level >= p.base) continue;
    const size_t lo_block = c > 0 ? cand[c - 1].second + 1 : 0;
    const size_t hi_block = c + 1 < cand.size() ? cand[c + 1].first - 1 : n - 1;
    const size_t middle = (bl[a].first + bl[b].last) / 2;
    // Twice: the second pass uses the level of the refined stretch.
    for (int pass = 0; pass < 2; pass++) {
      size_t first = bl[a].first, last = bl[b].last;
      if (a > 0) {
        const size_t lo = bl[std::max(lo_block, a - std::min<size_t>(a, kSearch))].first;
        const size_t hi = middle;
        first = change_point(runs, lo, hi, p.base, p.level);
      }
      if (b + 1 < n) {
        const size_t lo = middle + 1;
        const size_t hi = bl[std::min(hi_block, b + kSearch)].last;
        last = lo > hi ? hi : change_point(runs, lo, hi, p.level, p.base) - 1;
      }
      if (last + 1 <= first) break;
      p.spans = {{first, last}};
      measure(runs, ref, p, logs);
    }
    if (!slow_enough(p)) continue;
    if (b + 1 == n) reaches_end = true;
    parts.push_back(std::move(p));
  }

  // Episodes: a part joins the one before when the normal gap between them is shorter than
  // the minimum duration.
  std::vector<Part> episodes;
  for (Part& p : parts) {
    if (!episodes.empty()) {
      Part& e = episodes.back();
      const double gap = static_cast<double>(runs.stamp(p.spans.front().first) -
                                             runs.stamp(e.spans.back().second) - 1);
      if (gap < rule.min_seconds) {
        e.spans.insert(e.spans.end(), p.spans.begin(), p.spans.end());
        measure(runs, ref, e, logs);
        continue;
      }
    }
    episodes.push_back(std::move(p));
  }
  for (const Part& e : episodes) {
    const Run first = runs[e.spans.front().first];
    const Run last = runs[e.spans.back().second];
    const auto seconds = static_cast<double>(last.stamp - first.stamp + 1);
    if (seconds < rule.min_seconds || !slow_enough(e)) continue;
    const double lvl = std::exp(e.level), base = std::exp(e.base);
    out.events.push_back(
        {first.stamp, last.stamp, first.line, last.line, lvl, base, lvl / base, significance(e)});
  }
  out.active =
      reaches_end && !out.events.empty() && out.events.back().last_line == runs.line(nr - 1);

  // The current level: the last minimum duration, within the active event or after the last.
  const int64_t now = runs.stamp(nr - 1);
  size_t from = nr - 1;
  while (from > 0 && static_cast<double>(now - runs.stamp(from - 1)) < rule.min_seconds) from--;
  if (!out.active && !out.events.empty())
    while (from + 1 < nr && runs.stamp(from) <= out.events.back().end_stamp) from++;
  std::vector<float>().swap(logs);
  std::vector<double> tail;
  out.level_now = level_of(runs, ref, from, nr, tail);
  if (out.active) {
    out.baseline_now = out.events.back().baseline;
  } else if (fixed != 0) {
    out.baseline_now = rule.baseline;
  } else {
    scratch.clear();
    for (size_t j = n; j-- > 0 && scratch.size() < kHorizon;)
      if (!slow[j]) scratch.push_back(bl[j].level);
    out.baseline_now = scratch.empty() ? out.level_now : std::exp(median_of(scratch));
  }
  const size_t tenth = std::max<size_t>(1, nr / 10);
  out.level_first = level_of(runs, ref, 0, tenth, tail);
  out.level_last = level_of(runs, ref, nr - tenth, nr, tail);
  return out;
}

}  // namespace report
