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
//    means of 2^j blocks, which a level change moves only once, so a lone slowdown does not
//    inflate it and drift does not either; correlated noise (phases of a few seconds) shows
//    there as it is. Drops that recur would straddle most differences, so the differences
//    touching a drop are left out, the drops found in rounds (see the rounds below). A
//    stretch is judged at the scale of its duration (not its run count: a slow stretch has
//    fewer runs a second), interpolated between the measured scales. A candidate the walk
//    rejected at 4-6 sd is measured again as every candidate is, from its change points
//    against the baseline around it.
//    On a host of two phases (a fast and a slow level in the baseline's runs) the ratio, and
//    the minimum drop, are each phase against its own, so that the share of each does not
//    move them.
// 5. Stretches a normal gap shorter than the minimum duration apart are one episode, measured
//    over its slow parts; an episode shorter than the minimum duration is dropped.
// 6. Level changes are no slowdown: a slow part at the start lasting a quarter of the series
//    (the machine got faster) and a part that begins or ends at a restart and reaches the
//    series' end or start. Rejected candidates of 4-6 sd are kept as near misses.
#include "slowdown.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include "stats.hpp"

namespace report {

namespace {

constexpr size_t kBlockRuns = 12;  // fewest runs in a block: its level's noise is then bounded
constexpr size_t kHorizon = 60;    // blocks in the rolling baseline
constexpr size_t kAround = 2 * kHorizon;  // normal blocks in a candidate's baseline
constexpr size_t kSearch = 3;             // blocks beyond a candidate searched for its boundaries
constexpr double kTrim = 0.2;             // share cut from each end by a trimmed mean
constexpr double kMinDeviation = 1e-3;    // the normal level is never taken as steadier than 0.1 %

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
  double seconds;      // from the first run's stamp to the one after the last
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
  double per_run = 0;            // of one run: for logs of too few blocks, and for white noise
  double runs_per_block = 1;
  double seconds_per_block = 1;  // the median block's duration

  double of_blocks(double q) const {
    q = std::max(1.0, q);
    if (by_scale.empty()) return std::max(kMinDeviation, per_run / std::sqrt(q * runs_per_block));
    // Between two measured scales the deviation is interpolated on logarithmic axes (noise
    // falls as a power of the scale between them). Past the largest scale measured (a ninth of
    // the series) the means of stretches that far apart are taken as independent.
    const double x = std::log2(q);
    const auto j = static_cast<size_t>(std::floor(x));
    if (j + 1 < by_scale.size()) {
      const double f = x - static_cast<double>(j);
      return std::exp((1 - f) * std::log(by_scale[j]) + f * std::log(by_scale[j + 1]));
    }
    const double top = std::ldexp(1.0, static_cast<int>(by_scale.size() - 1));
    return by_scale.back() * std::sqrt(top / q);
  }
  // Of the level of `runs` runs over `seconds`: correlated noise (phases, swings) is judged at
  // the stretch's own duration, whatever its run rate; a slow stretch has fewer runs a second
  // (work per run is fixed), so its white noise, judged by its run count, may be the larger.
  double of_runs(double runs, double seconds) const {
    const double white = per_run / std::sqrt(std::max(1.0, runs));
    return std::max(of_blocks(seconds / seconds_per_block), white);
  }
  // Of a stretch's level against the baseline around it, whose own error (a median of
  // kAround blocks) adds to it; a fixed baseline has none.
  double of_stretch(double runs, double seconds, bool fixed) const {
    return factor * (fixed ? of_runs(runs, seconds)
                           : std::hypot(of_runs(runs, seconds), of_blocks(kAround)));
  }
  double factor = 1;  // a stricter test: the deviation taken this many times
};

// The robust deviation of a series from the differences of its neighbours.
double deviation_of_differences(std::vector<double>& d) {
  return std::max(kMinDeviation, 1.4826 * median_of(d) / std::sqrt(2.0));
}

// The differences of neighbouring means in which a block of `apart` takes part are left out:
// those are the drops the deviation is to judge, and where they recur (a job every few
// minutes) more than half the differences at their scale would straddle one and swell it.
// A scale left with fewer than kMinDifferences takes the deviation of the one below: noise
// falls with the scale, so that never understates it.
constexpr size_t kMinDifferences = 8;
constexpr size_t kRunPairs = 1 << 16;
constexpr int kRounds = 4;          // guesses at the drops kept out; two or three settle
constexpr double kApartFactor = 2;  // how much more significant a drop kept out must be
Deviation measure_deviation(const Runs& runs, const std::vector<Block>& bl,
                            const std::vector<char>& apart) {
  Deviation dev;
  const size_t n = bl.size();
  dev.runs_per_block = static_cast<double>(runs.size()) / static_cast<double>(n);
  // Prefix sums of the levels, about the first, and of the blocks apart.
  std::vector<double> sum(n + 1, 0), diffs;
  std::vector<size_t> out(n + 1, 0);
  for (size_t j = 0; j < n; j++) {
    sum[j + 1] = sum[j] + (bl[j].level - bl[0].level);
    out[j + 1] = out[j] + (apart[j] ? 1 : 0);
  }
  for (size_t k = 1; n / k >= 9; k *= 2) {
    // The pairs of neighbouring means start every quarter of the scale, not only at its
    // multiples: at the largest scales a series holds only ten or so disjoint pairs, whose
    // median would move by a third from one log to the next.
    diffs.clear();
    for (size_t i = 0; i + 2 * k <= n; i += std::max<size_t>(1, k / 4))
      if (out[i + 2 * k] == out[i])
        diffs.push_back(std::fabs(sum[i + 2 * k] - 2 * sum[i + k] + sum[i]) /
                        static_cast<double>(k));
    if (diffs.size() >= kMinDifferences)
      dev.by_scale.push_back(deviation_of_differences(diffs));
    else if (!dev.by_scale.empty())
      dev.by_scale.push_back(dev.by_scale.back());
    else
      break;
  }
  // Of one run: from at most kRunPairs neighbouring pairs spread over the series, so that
  // its memory does not grow with the log.
  diffs.clear();
  const size_t stride = std::max<size_t>(1, runs.size() / kRunPairs);
  for (size_t i = 1; i < runs.size(); i += stride)
    diffs.push_back(std::fabs(log_rating(runs, i) - log_rating(runs, i - 1)));
  dev.per_run = diffs.empty() ? kMinDeviation : deviation_of_differences(diffs);
  diffs.clear();
  for (const Block& b : bl) diffs.push_back(b.seconds);
  dev.seconds_per_block = std::max(1.0, median_of(diffs));
  return dev;
}

// One walk over the blocks in the given direction, marking those inside a candidate. A
// candidate that ends without lying kMinSignificance deviations below its baseline was noise:
// its blocks join the normal ones after all, so the baseline stays the machine's normal level
// rather than the top of its noise; a rejected one at least `drop` below it and
// kNearSignificance deviations is marked kNear.
constexpr char kSlow = 1, kNear = 2;
// What a walk compares a block's level with, all logs: the fixed baseline, if has_fixed (a
// baseline of 1 kflops has log 0, so 0 cannot stand for none), and below the baseline, where a
// block enters a candidate, where it leaves it and how deep a near miss must lie.
struct Thresholds {
  double fixed, enter, leave, drop;
  bool has_fixed;
};
void walk(const std::vector<Block>& bl, const std::vector<double>& level, const Deviation* dev,
          const Thresholds& th, bool forwards, std::vector<char>& slow) {
  const auto [fixed, enter, leave, drop, has_fixed] = th;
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
    if (!in && !has_fixed) {
      scratch.assign(normal.begin(), normal.end());
      base = median_of(scratch);
    }
    if (!in && level[j] < base + enter) {
      in = true;
      start = step;
    } else if (in && level[j] >= base + leave) {
      in = false;
      double sum = 0, count = 0, seconds = 0;
      for (size_t s = start; s < step; s++) {
        const Block& b = bl[forwards ? s : n - 1 - s];
        sum += b.level * static_cast<double>(b.last - b.first + 1);
        count += static_cast<double>(b.last - b.first + 1);
        seconds += b.seconds;
      }
      const double mean = sum / count;
      // Without a deviation every candidate is taken (the drops kept out of measuring it).
      const double sd =
          dev ? (base - mean) / dev->of_stretch(count, seconds, has_fixed) : kMinSignificance;
      const bool significant = mean < base + enter && sd >= kMinSignificance;
      const bool near = mean <= base + drop && sd >= kNearSignificance;
      for (size_t s = start; s < step; s++) {
        char& mark = slow[forwards ? s : n - 1 - s];
        if (significant) {
          mark = kSlow;
        } else {
          if (near && mark == 0) mark = kNear;
          keep(bl[forwards ? s : n - 1 - s].level);
        }
      }
    }
    if (!in) keep(bl[j].level);
  }
  if (in)
    for (size_t s = start; s < n; s++) slow[forwards ? s : n - 1 - s] = kSlow;
}

// Where the logs of a stretch fall into two phases (a host that flips between a fast and a
// slow level), its level is the mixture of the two and moves with their shares, whatever the
// machine did; the level of each phase does not. Split by two means in one dimension: the
// phases are taken as two when each holds a tenth of the runs and their levels lie kPhaseGap
// spreads within them apart (normal noise split in two lies about 2.7 apart).
constexpr double kPhaseShare = 0.1;
constexpr double kPhaseGap = 4;
struct Phases {
  bool two = false;
  double slow = 0, fast = 0;  // logs about ref: each phase's trimmed mean
  double fast_share = 0;      // of the runs
};
Phases phases_of(float* v, size_t n) {
  Phases ph;
  if (n < 2 * kBlockRuns) return ph;
  const auto q1 = static_cast<std::ptrdiff_t>(n / 4), q3 = static_cast<std::ptrdiff_t>(3 * n / 4);
  std::nth_element(v, v + q1, v + n);
  double lo = v[q1];
  std::nth_element(v, v + q3, v + n);
  double hi = v[q3];
  double split = (lo + hi) / 2;
  for (int step = 0; step < 16 && hi > lo; step++) {
    double s[2] = {0, 0}, c[2] = {0, 0};
    for (size_t k = 0; k < n; k++) {
      const int side = v[k] >= split ? 1 : 0;
      s[side] += v[k];
      c[side] += 1;
    }
    if (c[0] == 0 || c[1] == 0) return ph;
    lo = s[0] / c[0];
    hi = s[1] / c[1];
    const double next = (lo + hi) / 2;
    if (next == split) break;
    split = next;
  }
  // Each phase's runs to the front of its own range, then their trimmed means and spreads.
  float* mid = std::partition(v, v + n, [&](float x) { return x < split; });
  const auto slow_n = static_cast<size_t>(mid - v), fast_n = n - slow_n;
  if (std::min(slow_n, fast_n) < kPhaseShare * static_cast<double>(n)) return ph;
  double sq = 0;
  for (size_t k = 0; k < n; k++) {
    const double d = v[k] - (k < slow_n ? lo : hi);
    sq += d * d;
  }
  const double spread = std::sqrt(sq / static_cast<double>(n));
  if (hi - lo < kPhaseGap * spread) return ph;
  ph.two = true;
  ph.slow = trimmed_mean(v, slow_n);
  ph.fast = trimmed_mean(mid, fast_n);
  ph.fast_share = static_cast<double>(fast_n) / static_cast<double>(n);
  return ph;
}

// A stretch of slow runs [first, last], or several making one episode.
struct Part {
  std::vector<std::pair<size_t, size_t>> spans;  // run ranges, in order
  double base = 0;                               // log
  double level = 0;                              // log
  double runs = 0;
  double seconds = 0;  // of the spans, each from its first stamp to the one after its last
  double ratio = 0;    // log of level over baseline, each phase against its own (see Phases)
  Phases base_phases;  // of the baseline's runs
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
  p.seconds = 0;
  for (const auto& [a, b] : p.spans)
    p.seconds += static_cast<double>((b + 1 < runs.size() ? runs.stamp(b + 1) : runs.stamp(b) + 1) -
                                     runs.stamp(a));
  p.level = ref + trimmed_mean(scratch.data(), scratch.size());
}

// The level of runs [a, b), at most a tenth of the series or the last minimum duration.
double level_of(const Runs& runs, double ref, size_t a, size_t b, std::vector<double>& scratch) {
  scratch.clear();
  scratch.reserve(b - a);
  for (size_t k = a; k < b; k++) scratch.push_back(log_rating(runs, k) - ref);
  return std::exp(ref + trimmed_mean(scratch.data(), scratch.size()));
}

Thresholds thresholds_of(const SlowdownRule& rule) {
  return {rule.baseline > 0 ? std::log(rule.baseline) : 0, std::log(1 - 0.75 * rule.min_drop),
          std::log(1 - 0.25 * rule.min_drop), std::log(1 - rule.min_drop), rule.baseline > 0};
}

// Blocks of at least kBlockRuns runs and a sixth of the minimum duration (at most an hour).
std::vector<Block> cut_into_blocks(const Runs& runs, double min_seconds) {
  const size_t nr = runs.size();
  const auto width = static_cast<int64_t>(std::clamp(std::ceil(min_seconds / 6), 1.0, 3600.0));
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
    const int64_t until = e < nr ? runs.stamp(e) : runs.stamp(e - 1) + 1;
    bl.push_back({k, e - 1, trimmed_mean(scratch.data(), scratch.size()),
                  static_cast<double>(until - runs.stamp(k))});
    k = e;
  }
  return bl;
}

// The levels the walks go by: each block's with its two neighbours' median, so that a lone
// block off the level neither starts a candidate nor ends one.
std::vector<double> smoothed_levels(const std::vector<Block>& bl) {
  const size_t n = bl.size();
  std::vector<double> level(n), scratch;
  for (size_t j = 0; j < n; j++) {
    if (n < 3 || j == 0 || j == n - 1) {
      level[j] = bl[j].level;
    } else {
      scratch.assign({bl[j - 1].level, bl[j].level, bl[j + 1].level});
      level[j] = median_of(scratch);
    }
  }
  return level;
}

// Both walks' candidates into mark (one walk against a fixed baseline); without a deviation
// every candidate is taken.
void find_candidates(const std::vector<Block>& bl, const std::vector<double>& level,
                     const Thresholds& th, const Deviation* dev, std::vector<char>& mark) {
  std::fill(mark.begin(), mark.end(), 0);
  walk(bl, level, dev, th, true, mark);
  if (!th.has_fixed) walk(bl, level, dev, th, false, mark);
}

// Keeps the candidates that last the minimum duration (as 1) and clears the rest of mark.
void keep_lasting(const std::vector<Block>& bl, double min_seconds, std::vector<char>& mark) {
  const size_t n = bl.size();
  for (size_t a = 0; a < n;) {
    size_t b = a;
    double seconds = 0;
    while (b < n && mark[b] == kSlow) seconds += bl[b++].seconds;
    const char keep = seconds >= min_seconds ? 1 : 0;
    for (size_t j = a; j < b; j++) mark[j] = keep;
    for (; b < n && mark[b] != kSlow; b++) mark[b] = 0;
    a = b;
  }
}

// The deviation must not measure the drops it is to judge, nor leave out the noise that
// judges it. The first guess keeps out every candidate that lasts the minimum duration,
// significant or not; then, round by round, only those found significant at twice the
// deviation measured without the last guess. Noise that the first guess kept out comes back
// (its dips are not that significant once the noise counts, and a dip kept out cannot make
// itself significant by lowering the deviation), while recurring drops stay out.
Deviation measure_noise(const Runs& runs, const std::vector<Block>& bl,
                        const std::vector<double>& level, const Thresholds& th,
                        double min_seconds) {
  std::vector<char> apart(bl.size(), 0), was(bl.size(), 0);
  find_candidates(bl, level, th, nullptr, apart);
  keep_lasting(bl, min_seconds, apart);
  Deviation dev;
  for (int round = 0; round < kRounds; round++) {
    dev = measure_deviation(runs, bl, apart);
    dev.factor = kApartFactor;
    was.swap(apart);
    find_candidates(bl, level, th, &dev, apart);
    keep_lasting(bl, min_seconds, apart);
    if (apart == was) break;
  }
  return measure_deviation(runs, bl, apart);
}

// Per block: kSlow inside a candidate, kNear inside a near miss of the walk, else 0.
std::vector<char> mark_candidates(const std::vector<Block>& bl, const std::vector<double>& level,
                                  const Thresholds& th, const Deviation& dev) {
  const size_t n = bl.size();
  std::vector<char> slow(n, 0);
  find_candidates(bl, level, th, &dev, slow);
  // Two stretches a single normal block apart are one candidate that noise split.
  for (size_t j = 1; j + 1 < n; j++)
    if (slow[j] != kSlow && slow[j - 1] == kSlow && slow[j + 1] == kSlow) slow[j] = kSlow;
  return slow;
}

// The working state of judging the candidates: what they are measured on and against, and
// scratch kept from one candidate to the next.
struct Judging {
  const Runs& runs;
  const std::vector<Block>& bl;
  const std::vector<char>& slow;  // per block, as mark_candidates left it
  const Deviation& dev;
  double ref;    // log: the first block's level, which the logs of a stretch are taken about
  double fixed;  // log of the fixed baseline, if has_fixed
  bool has_fixed;
  double ok_ratio;
  double min_seconds;
  std::vector<size_t> around = {};
  std::vector<float> logs = {};
  std::vector<double> scratch = {};
};

// The baseline of blocks a..b: the median of the normal blocks nearest before them, topped up
// from after; the phases of those blocks' runs go to `phases`.
double baseline_around(Judging& s, size_t a, size_t b, Phases& phases) {
  const std::vector<Block>& bl = s.bl;
  phases = {};
  if (s.has_fixed) return s.fixed;
  s.around.clear();
  for (size_t j = a; j-- > 0 && s.around.size() < kAround;)
    if (s.slow[j] != kSlow) s.around.push_back(j);
  for (size_t j = b + 1; j < bl.size() && s.around.size() < kAround / 2; j++)
    if (s.slow[j] != kSlow) s.around.push_back(j);
  if (s.around.empty()) return bl[a].level;
  s.scratch.clear();
  s.logs.clear();
  size_t count = 0;
  for (const size_t j : s.around) count += bl[j].last - bl[j].first + 1;
  if (s.logs.capacity() < count) std::vector<float>().swap(s.logs);  // no doubling on growth
  s.logs.reserve(count);
  for (const size_t j : s.around) {
    s.scratch.push_back(bl[j].level);
    for (size_t k = bl[j].first; k <= bl[j].last; k++)
      s.logs.push_back(static_cast<float>(log_rating(s.runs, k) - s.ref));
  }
  phases = phases_of(s.logs.data(), s.logs.size());
  return median_of(s.scratch);
}

// A part's level and its ratio: against a baseline of two phases, each phase of the part
// against the baseline's own, weighted by the part's share of each, so that a part in which
// the host spent more time slow is not taken as slower; else its level against the baseline.
void measure_part(Judging& s, Part& p) {
  measure(s.runs, s.ref, p, s.logs);
  p.ratio = p.level - p.base;
  const Phases& b = p.base_phases;
  if (!b.two) return;
  const Phases ph = phases_of(s.logs.data(), s.logs.size());
  const double gap = b.fast - b.slow;
  if (ph.two && std::fabs((ph.fast - ph.slow) - gap) <= gap / 2)
    p.ratio = ph.fast_share * (ph.fast - b.fast) + (1 - ph.fast_share) * (ph.slow - b.slow);
  else if (!ph.two)  // a part within one phase: against the nearer of the baseline's two
    p.ratio = p.level - s.ref - (p.level - s.ref > (b.fast + b.slow) / 2 ? b.fast : b.slow);
}

double significance(const Judging& s, const Part& p) {
  return (p.base - p.level) / s.dev.of_stretch(p.runs, p.seconds, s.has_fixed);
}
bool deep_enough(const Judging& s, const Part& p) {
  return std::exp(p.ratio) <= s.ok_ratio;
}
bool slow_enough(const Judging& s, const Part& p) {
  return deep_enough(s, p) && significance(s, p) >= kMinSignificance;
}
bool lasts(const Judging& s, const Part& p) {
  return static_cast<double>(s.runs.stamp(p.spans.back().second) -
                             s.runs.stamp(p.spans.front().first) + 1) >= s.min_seconds;
}

Slowdown as_slowdown(const Judging& s, const Part& p) {
  const Run first = s.runs[p.spans.front().first];
  const Run last = s.runs[p.spans.back().second];
  // On a host of two phases the baseline given is the normal level at the part's mix of
  // them, so that level over baseline stays the ratio.
  const double lvl = std::exp(p.level), ratio = std::exp(p.ratio);
  return Slowdown{first.stamp, last.stamp,  first.line, last.line,
                  lvl,         lvl / ratio, ratio,      significance(s, p)};
}

// The stretch of blocks a..b, its boundaries moved to the runs where the level changes,
// searched no further than the blocks between its neighbours lo_block and hi_block; false
// when the stretch is not below its baseline at all.
bool refine(Judging& s, size_t a, size_t b, size_t lo_block, size_t hi_block, Part& p) {
  const std::vector<Block>& bl = s.bl;
  p = Part{};
  p.spans = {{bl[a].first, bl[b].last}};
  p.base = baseline_around(s, a, b, p.base_phases);
  measure_part(s, p);
  if (p.level >= p.base) return false;
  const size_t middle = (bl[a].first + bl[b].last) / 2;
  // Twice: the second pass uses the level of the refined stretch.
  for (int pass = 0; pass < 2; pass++) {
    size_t first = bl[a].first, last = bl[b].last;
    if (a > 0) {
      const size_t lo = bl[std::max(lo_block, a - std::min<size_t>(a, kSearch))].first;
      const size_t hi = middle;
      first = change_point(s.runs, lo, hi, p.base, p.level);
    }
    if (b + 1 < bl.size()) {
      const size_t lo = middle + 1;
      const size_t hi = bl[std::min(hi_block, b + kSearch)].last;
      last = lo > hi ? hi : change_point(s.runs, lo, hi, p.level, p.base) - 1;
    }
    if (last + 1 <= first) break;
    p.spans = {{first, last}};
    measure_part(s, p);
  }
  return true;
}

// Every candidate, and every near miss of the walk, measured from its change points against
// the baseline around it: the slowdowns among them in time order (reaches_end set when one
// reaches the last block), the near misses that remain into near_misses.
std::vector<Part> judge_candidates(Judging& s, std::vector<Slowdown>& near_misses,
                                   bool& reaches_end) {
  const std::vector<char>& slow = s.slow;
  const size_t n = slow.size();
  std::vector<std::pair<size_t, size_t>> cand, near;  // block ranges, in time order
  for (size_t a = 0; a < n;) {
    if (slow[a] == 0) {
      a++;
      continue;
    }
    size_t b = a;
    while (b + 1 < n && slow[b + 1] == slow[a]) b++;
    (slow[a] == kSlow ? cand : near).emplace_back(a, b);
    a = b + 1;
  }
  std::vector<Part> parts;
  auto judge = [&](size_t a, size_t b, size_t lo_block, size_t hi_block) {
    Part p;
    if (!refine(s, a, b, lo_block, hi_block, p)) return;
    if (slow_enough(s, p)) {
      if (b + 1 == n) reaches_end = true;
      parts.push_back(std::move(p));
      return;
    }
    const double sd = significance(s, p);
    if (deep_enough(s, p) && sd >= kNearSignificance && sd < kMinSignificance && lasts(s, p))
      near_misses.push_back(as_slowdown(s, p));
  };
  for (size_t c = 0; c < cand.size(); c++) {
    const auto [a, b] = cand[c];
    judge(a, b, c > 0 ? cand[c - 1].second + 1 : 0,
          c + 1 < cand.size() ? cand[c + 1].first - 1 : n - 1);
  }
  for (const auto& [a, b] : near) {
    // Searched only within the normal blocks around it, so that two never share a run. The
    // walk judged it on its blocks against a rolling baseline; measured from its change points
    // against the baseline around it, it may well be a slowdown.
    size_t lo_block = a, hi_block = b;
    while (lo_block > 0 && slow[lo_block - 1] == 0) lo_block--;
    while (hi_block + 1 < n && slow[hi_block + 1] == 0) hi_block++;
    judge(a, b, lo_block, hi_block);
  }
  std::sort(parts.begin(), parts.end(), [](const Part& x, const Part& y) {
    return x.spans.front().first < y.spans.front().first;
  });
  std::sort(near_misses.begin(), near_misses.end(),
            [](const Slowdown& x, const Slowdown& y) { return x.start_stamp < y.start_stamp; });
  return parts;
}

// Episodes: a part joins the one before when the normal gap between them is shorter than the
// minimum duration, and is measured again over all its slow parts.
std::vector<Part> join_episodes(Judging& s, std::vector<Part>& parts) {
  std::vector<Part> episodes;
  for (Part& p : parts) {
    if (!episodes.empty()) {
      Part& e = episodes.back();
      const double gap = static_cast<double>(s.runs.stamp(p.spans.front().first) -
                                             s.runs.stamp(e.spans.back().second) - 1);
      if (gap < s.min_seconds) {
        e.spans.insert(e.spans.end(), p.spans.begin(), p.spans.end());
        measure_part(s, e);
        continue;
      }
    }
    episodes.push_back(std::move(p));
  }
  return episodes;
}

// The episodes that last the minimum duration and are slow enough, as events; returns the
// episode of each event, beside it.
std::vector<const Part*> keep_events(const Judging& s, const std::vector<Part>& episodes,
                                     std::vector<Slowdown>& events) {
  std::vector<const Part*> kept;
  for (const Part& e : episodes)
    if (lasts(s, e) && slow_enough(s, e)) {
      events.push_back(as_slowdown(s, e));
      kept.push_back(&e);
    }
  return kept;
}

// Against its own rolling level a series has two levels where the machine changed: a slow
// part at the start that lasts a quarter of the series and more is the level it held before
// it got faster, and a part that begins or ends at a restart, reaching the series' start or
// end, is another machine's level or another setting's. These events move to level_changes.
void separate_level_changes(const Runs& runs, std::span<const int64_t> restart_lines,
                            const std::vector<const Part*>& kept, Slowdowns& out) {
  if (out.events.empty()) return;
  const size_t nr = runs.size();
  // The run of a restart within a few blocks of run i, or nr for none.
  auto restart_near = [&](size_t i) {
    const size_t span = kSearch * kBlockRuns * 4;
    const size_t lo = i > span ? i - span : 0, hi = std::min(nr - 1, i + span);
    for (const int64_t r : restart_lines)
      for (size_t k = std::max<size_t>(lo, 1); k <= hi; k++)
        if (runs.line(k) >= r && runs.line(k - 1) < r) return k;
    return nr;
  };
  const double span = static_cast<double>(runs.stamp(nr - 1) - runs.stamp(0) + 1);
  std::vector<Slowdown> events;
  for (size_t k = 0; k < out.events.size(); k++) {
    const Slowdown& d = out.events[k];
    const size_t first = kept[k]->spans.front().first, last = kept[k]->spans.back().second;
    const bool at_end = out.active && k + 1 == out.events.size();
    if (first == 0 && !at_end) {
      const size_t r = restart_near(last + 1);
      if (last + 1 < nr && (r < nr || static_cast<double>(d.seconds()) >= span / 4)) {
        const size_t at = r < nr ? r : last + 1;
        out.level_changes.push_back({runs.line(at), runs.stamp(at), d.baseline / d.level, r < nr});
        continue;
      }
    } else if (at_end && first > 0) {
      const size_t r = restart_near(first);
      if (r < nr) {
        out.level_changes.push_back({runs.line(r), runs.stamp(r), d.ratio, true});
        out.active = false;
        continue;
      }
    }
    events.push_back(d);
  }
  out.events = std::move(events);
}

// The levels now, first and last: the current level over the last minimum duration, within
// the active event or after the last, against the active event's baseline or the recent
// normal level; and the levels of the first and last tenth.
void state_at_end(const Runs& runs, const SlowdownRule& rule, const std::vector<Block>& bl,
                  const std::vector<char>& slow, double ref, Slowdowns& out) {
  const size_t nr = runs.size();
  const int64_t now = runs.stamp(nr - 1);
  size_t from = nr - 1;
  while (from > 0 && static_cast<double>(now - runs.stamp(from - 1)) < rule.min_seconds) from--;
  if (!out.active && !out.events.empty())
    while (from + 1 < nr && runs.stamp(from) <= out.events.back().end_stamp) from++;
  std::vector<double> tail;
  out.level_now = level_of(runs, ref, from, nr, tail);
  if (out.active) {
    out.baseline_now = out.events.back().baseline;
  } else if (rule.baseline > 0) {
    out.baseline_now = rule.baseline;
  } else {
    // The level after the last level change is the normal one now.
    const int64_t since = out.level_changes.empty() ? INT64_MAX : out.level_changes.back().stamp;
    std::vector<double> normal;
    for (size_t j = bl.size(); j-- > 0 && normal.size() < kHorizon;)
      if (slow[j] != kSlow || runs.stamp(bl[j].first) >= since) normal.push_back(bl[j].level);
    out.baseline_now = normal.empty() ? out.level_now : std::exp(median_of(normal));
  }
  const size_t tenth = std::max<size_t>(1, nr / 10);
  out.level_first = level_of(runs, ref, 0, tenth, tail);
  out.level_last = level_of(runs, ref, nr - tenth, nr, tail);
}

}  // namespace

Slowdowns find_slowdowns(const Runs& runs, const SlowdownRule& rule,
                         std::span<const int64_t> restart_lines) {
  Slowdowns out;
  if (runs.empty()) return out;
  const Thresholds th = thresholds_of(rule);
  const std::vector<Block> bl = cut_into_blocks(runs, rule.min_seconds);
  const double ref = bl[0].level;
  const std::vector<double> level = smoothed_levels(bl);
  const Deviation dev = measure_noise(runs, bl, level, th, rule.min_seconds);
  const std::vector<char> slow = mark_candidates(bl, level, th, dev);
  {
    Judging judging{.runs = runs,
                    .bl = bl,
                    .slow = slow,
                    .dev = dev,
                    .ref = ref,
                    .fixed = th.fixed,
                    .has_fixed = th.has_fixed,
                    .ok_ratio = 1 - rule.min_drop,
                    .min_seconds = rule.min_seconds};
    bool reaches_end = false;
    std::vector<Part> parts = judge_candidates(judging, out.near_misses, reaches_end);
    const std::vector<Part> episodes = join_episodes(judging, parts);
    const std::vector<const Part*> kept = keep_events(judging, episodes, out.events);
    out.active = reaches_end && !out.events.empty() &&
                 out.events.back().last_line == runs.line(runs.size() - 1);
    // The user's fixed baseline says what is normal, and a stretch below it stays a slowdown.
    if (!th.has_fixed) separate_level_changes(runs, restart_lines, kept, out);
  }  // the logs kept for judging, up to 4 bytes a run, go before the tail takes its own
  state_at_end(runs, rule, bl, slow, ref, out);
  return out;
}

bool no_candidate(const Runs& runs, const SlowdownRule& rule) {
  if (runs.empty()) return true;
  const Thresholds th = thresholds_of(rule);
  const std::vector<Block> bl = cut_into_blocks(runs, rule.min_seconds);
  const std::vector<double> level = smoothed_levels(bl);
  double highest = th.has_fixed ? th.fixed : bl[0].level;
  if (!th.has_fixed)
    for (const Block& b : bl) highest = std::max(highest, b.level);
  // Not below: a level that is NaN fails this too, and is left to the full search.
  const double enter = highest + th.enter;
  return std::all_of(level.begin(), level.end(), [&](double l) { return l >= enter; });
}

}  // namespace report
