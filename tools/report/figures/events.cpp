// The events of one finished input: its slowdowns, starvations and the evidence of each slowdown.
#include "events.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace report {

void add_evidence(Stats& s, const ShareSeries& shares, const SlowdownRule& rule,
                  const StarvationRule& starving) {
  s.starvations = find_starvations(shares, starving);
  s.starvation_active = starvation_on(shares, s.starvations, starving);
  s.recent_cpu_share = recent_share(shares, kRecentSeconds);
  std::vector<std::pair<int64_t, int64_t>> excluded;
  for (const Slowdown& d : s.slowdowns.events) excluded.emplace_back(d.first_line, d.last_line);
  for (const Starvation& d : s.starvations) excluded.emplace_back(d.first_line, d.last_line);
  const auto ranges = merge_ranges(std::move(excluded));
  s.evidence.clear();
  for (const Slowdown& d : s.slowdowns.events)
    s.evidence.push_back(slowdown_evidence(shares, d.first_line, d.last_line, ranges,
                                           kAroundPerMinSecond * rule.min_seconds));
}

void find_events(Stats& s, const Summary& sum, const SlowdownRule& rule,
                 const StarvationRule& starving) {
  std::vector<int64_t> restarts;
  for (const RestartAt& r : s.restart_lines) restarts.push_back(r.line);
  s.slowdowns = find_slowdowns(sum.runs(), rule, restarts);
  add_evidence(s, sum.shares(), rule, starving);
}

}  // namespace report
