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
  std::deque<ShareSpan> spans;  // in blocks: no array grown to twice its size
  long segment = 0;
  bool open = false;
  ShareSpan open_span{};
  int64_t stamp = series.size() > 0 ? series.first_stamp() : 0;
  for (size_t i = 0; i < series.size(); i++) {
    const ShareSample& sample = series[i];
    const int64_t before = stamp;
    stamp += sample.wall;
    if (sample.cpu_us == kNoShare) {
      if (open && open_span.wall > 0) spans.push_back(open_span);
      open = false;
      segment++;
      continue;
    }
    if (!open) {
      open_span = ShareSpan{i, i, before, before, 0, 0, segment, false};
      open = true;
    }
    open_span.last = i;
    open_span.end_stamp = stamp;
    open_span.wall += sample.wall;
    open_span.cpu_us += sample.cpu_us;
    if (static_cast<double>(open_span.wall) >= seconds) {
      open_span.full = true;
      spans.push_back(open_span);
      open = false;
    }
  }
  if (open && open_span.wall > 0) spans.push_back(open_span);
  return spans;
}

std::vector<Starvation> find_starvations(const ShareSeries& series, const StarvationRule& rule) {
  const std::deque<ShareSpan> spans = share_spans(series, interval_seconds(rule));
  std::vector<double> shares;
  for (const ShareSpan& span : spans)
    if (span.full) shares.push_back(span.share());
  if (shares.empty()) return {};
  const double reference = median_of(shares);
  std::vector<char> marked(spans.size());
  for (size_t k = 0; k < spans.size(); k++)
    marked[k] = spans[k].share() < rule.min_share * reference;

  // The normal share around a stretch: the median of the unmarked whole intervals within ten
  // minutes of it, or of the whole input where there are too few.
  auto baseline = [&](size_t a, size_t b) {
    constexpr int64_t kAround = 600;
    std::vector<double> around;
    for (size_t k = a; k-- > 0 && spans[k].end_stamp >= spans[a].start_stamp - kAround;)
      if (spans[k].full && !marked[k]) around.push_back(spans[k].share());
    for (size_t k = b + 1; k < spans.size() && spans[k].start_stamp <= spans[b].end_stamp + kAround;
         k++)
      if (spans[k].full && !marked[k]) around.push_back(spans[k].share());
    return around.size() >= 3 ? median_of(around) : reference;
  };
  // Sums up to each interval, so measuring a stretch costs the same however long it is.
  std::vector<int64_t> wall_to(spans.size() + 1), cpu_to(spans.size() + 1);
  for (size_t k = 0; k < spans.size(); k++) {
    wall_to[k + 1] = wall_to[k] + spans[k].wall;
    cpu_to[k + 1] = cpu_to[k] + spans[k].cpu_us;
  }
  // Spans a to b as a starvation, into `into`; false where they are too short or not clearly
  // below the normal share around them.
  auto starved_stretch = [&](size_t a, size_t b, Starvation& into) {
    const int64_t wall = wall_to[b + 1] - wall_to[a], cpu = cpu_to[b + 1] - cpu_to[a];
    if (static_cast<double>(wall) < rule.min_seconds) return false;
    const double normal = baseline(a, b);
    if (!clearly_below(cpu, wall, rule.min_share * normal)) return false;
    into = {spans[a].start_stamp,
            spans[b].end_stamp,
            series.line(spans[a].first),
            series.line(spans[b].last),
            wall,
            static_cast<double>(cpu) / 1e6 / static_cast<double>(wall),
            normal};
    return true;
  };

  // Stretches of marked intervals; two of one segment with one unmarked interval between them
  // are one when together they still hold, so noise in the middle does not split a starvation.
  std::vector<std::pair<size_t, size_t>> stretches;
  for (size_t k = 0; k < spans.size(); k++) {
    if (!marked[k]) continue;
    if (!stretches.empty() && stretches.back().second + 1 == k &&
        spans[k].segment == spans[k - 1].segment)
      stretches.back().second = k;
    else
      stretches.emplace_back(k, k);
  }
  std::vector<Starvation> found;
  Starvation starvation{};
  for (size_t r = 0; r < stretches.size(); r++) {
    auto [a, b] = stretches[r];
    while (r + 1 < stretches.size() && stretches[r + 1].first == b + 2 &&
           spans[stretches[r + 1].first].segment == spans[b].segment &&
           starved_stretch(a, stretches[r + 1].second, starvation))
      b = stretches[++r].second;
    if (starved_stretch(a, b, starvation)) found.push_back(starvation);
  }
  return found;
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
