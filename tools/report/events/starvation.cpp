// The starvation finder. Stamps count whole seconds, so the share of one short gap is mostly
// rounding; the finder works on intervals of some seconds and decides on whole stretches,
// whose share is exact but for at most one second of wall time.
#include "starvation.hpp"

#include <algorithm>

#include "stats.hpp"

namespace report {

namespace {

// Each stamp is its instant rounded down to the second, so the wall seconds between two stamps
// are within one second of the time that really passed. The share over them is known to be
// below limit only when it is so for the shortest time that can have passed.
bool clearly_below(int64_t cpu_us, int64_t wall, double limit) {
  return wall >= 2 && static_cast<double>(cpu_us) / 1e6 / static_cast<double>(wall - 1) < limit;
}

// A sixth of the minimum duration, as for slowdowns, and at least 5 s, so that rounding moves
// an interval's share by a fifth at most and a steady one is rarely marked at all; the test
// of the whole stretch is what rules rounding out.
double interval_seconds(const StarvationRule& rule) {
  return std::max(5.0, rule.min_seconds / 6);
}

}  // namespace

std::deque<ShareSpan> share_spans(const ShareSeries& series, double seconds) {
  std::deque<ShareSpan> iv;  // in blocks: no array grown to twice its size
  long segment = 0;
  bool open = false;
  ShareSpan cur{};
  int64_t stamp = series.size() > 0 ? series.first_stamp() : 0;
  for (size_t i = 0; i < series.size(); i++) {
    const ShareSample& s = series[i];
    const int64_t before = stamp;
    stamp += s.wall;
    if (s.cpu_us == kNoShare) {
      if (open && cur.wall > 0) iv.push_back(cur);
      open = false;
      segment++;
      continue;
    }
    if (!open) {
      cur = ShareSpan{i, i, before, before, 0, 0, segment, false};
      open = true;
    }
    cur.last = i;
    cur.end_stamp = stamp;
    cur.wall += s.wall;
    cur.cpu_us += s.cpu_us;
    if (static_cast<double>(cur.wall) >= seconds) {
      cur.full = true;
      iv.push_back(cur);
      open = false;
    }
  }
  if (open && cur.wall > 0) iv.push_back(cur);
  return iv;
}

std::vector<Starvation> find_starvations(const ShareSeries& series, const StarvationRule& rule) {
  const std::deque<ShareSpan> iv = share_spans(series, interval_seconds(rule));
  std::vector<double> shares;
  for (const ShareSpan& v : iv)
    if (v.full) shares.push_back(v.share());
  if (shares.empty()) return {};
  const double reference = median_of(shares);
  std::vector<char> marked(iv.size());
  for (size_t k = 0; k < iv.size(); k++) marked[k] = iv[k].share() < rule.min_share * reference;

  // The normal share around a stretch: the median of the unmarked whole intervals within ten
  // minutes of it, or of the whole input where there are too few.
  auto baseline = [&](size_t a, size_t b) {
    constexpr int64_t kAround = 600;
    std::vector<double> around;
    for (size_t k = a; k-- > 0 && iv[k].end_stamp >= iv[a].start_stamp - kAround;)
      if (iv[k].full && !marked[k]) around.push_back(iv[k].share());
    for (size_t k = b + 1; k < iv.size() && iv[k].start_stamp <= iv[b].end_stamp + kAround; k++)
      if (iv[k].full && !marked[k]) around.push_back(iv[k].share());
    return around.size() >= 3 ? median_of(around) : reference;
  };
  // Sums up to each interval, so measuring a stretch costs the same however long it is.
  std::vector<int64_t> wall_to(iv.size() + 1), cpu_to(iv.size() + 1);
  for (size_t k = 0; k < iv.size(); k++) {
    wall_to[k + 1] = wall_to[k] + iv[k].wall;
    cpu_to[k + 1] = cpu_to[k] + iv[k].cpu_us;
  }
  auto make = [&](size_t a, size_t b, Starvation& out) {
    const int64_t wall = wall_to[b + 1] - wall_to[a], cpu = cpu_to[b + 1] - cpu_to[a];
    if (static_cast<double>(wall) < rule.min_seconds) return false;
    const double base = baseline(a, b);
    if (!clearly_below(cpu, wall, rule.min_share * base)) return false;
    out = {iv[a].start_stamp,
           iv[b].end_stamp,
           series.line(iv[a].first),
           series.line(iv[b].last),
           wall,
           static_cast<double>(cpu) / 1e6 / static_cast<double>(wall),
           base};
    return true;
  };

  // Stretches of marked intervals; two of one segment with one unmarked interval between them
  // are one when together they still hold, so noise in the middle does not split a starvation.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t k = 0; k < iv.size(); k++) {
    if (!marked[k]) continue;
    if (!runs.empty() && runs.back().second + 1 == k && iv[k].segment == iv[k - 1].segment)
      runs.back().second = k;
    else
      runs.emplace_back(k, k);
  }
  std::vector<Starvation> out;
  Starvation s{};
  for (size_t r = 0; r < runs.size(); r++) {
    auto [a, b] = runs[r];
    while (r + 1 < runs.size() && runs[r + 1].first == b + 2 &&
           iv[runs[r + 1].first].segment == iv[b].segment && make(a, runs[r + 1].second, s))
      b = runs[++r].second;
    if (make(a, b, s)) out.push_back(s);
  }
  return out;
}

bool starvation_on(const ShareSeries& series, const std::vector<Starvation>& found,
                   const StarvationRule& rule) {
  if (found.empty()) return false;
  // What follows the last one is an interval still open: until it holds a whole interval's
  // wall time its share is mostly the rounding of its stamps, or it has none yet.
  int64_t wall = 0;
  for (size_t i = series.index(found.back().last_line + 1); i < series.size(); i++) {
    if (series[i].cpu_us == kNoShare) return false;
    wall += series[i].wall;
  }
  return static_cast<double>(wall) < interval_seconds(rule);
}

}  // namespace report
