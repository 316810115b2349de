// The events of one finished input: its slowdowns, starvations and the evidence of each slowdown,
// then every one of them as a record of the one shape the outputs read.
#include "events.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace report {

namespace {

// Sets only the kind and the place: count stays 0 and ongoing false, so the caller appends the
// figures with set() and marks an event that is still on.
Event at(EventKind kind, int64_t start_stamp, int64_t end_stamp, int64_t first_line,
         int64_t last_line) {
  Event e;
  e.kind = kind;
  e.start_stamp = start_stamp;
  e.end_stamp = end_stamp;
  e.first_line = first_line;
  e.last_line = last_line;
  return e;
}

// Slowdowns and near misses share these five figures. With the seven from add_evidence_figures a
// slowdown fills all 12 places of kFigures, so one more in either function makes set() throw
// unless kFigures grows too.
Event slowdown_record(EventKind kind, const Slowdown& d) {
  Event e = at(kind, d.start_stamp, d.end_stamp, d.first_line, d.last_line);
  e.set("level", d.level);
  e.set("baseline", d.baseline);
  e.set("ratio", d.ratio);
  e.set("seconds", static_cast<double>(d.seconds()));
  e.set("significance", d.significance);
  return e;
}

void add_evidence_figures(Event& e, const Evidence& v) {
  e.set("cause", static_cast<double>(v.cause));
  e.set("cpu_share", v.cpu_share);
  e.set("baseline_cpu_share", v.baseline_cpu_share);
  e.set("system_share", v.system_share);
  e.set("baseline_system_share", v.baseline_system_share);
  e.set("lines_per_minute", v.lines_per_minute);
  e.set("baseline_lines_per_minute", v.baseline_lines_per_minute);
}

}  // namespace

// Starts from an empty list, so a repeated call doesn't double the records. The loops follow the
// order of EventKind.
void record_events(Stats& s) {
  std::vector<Event>& out = s.events;
  out.clear();
  const std::vector<Slowdown>& slow = s.slowdowns.events;
  for (size_t k = 0; k < slow.size(); k++) {
    Event e = slowdown_record(EventKind::kSlowdown, slow[k]);
    // Without its evidence (none was looked for) a slowdown has none of those figures.
    if (k < s.evidence.size()) add_evidence_figures(e, s.evidence[k]);
    // The active flag speaks for the whole series, so it can only mean the last slowdown in time
    // order.
    e.ongoing = s.slowdowns.active && k + 1 == slow.size();
    out.push_back(e);
  }
  for (const Slowdown& d : s.slowdowns.near_misses)
    out.push_back(slowdown_record(EventKind::kNearMiss, d));
  for (const LevelChange& c : s.slowdowns.level_changes) {
    Event e = at(EventKind::kLevelChange, c.stamp, c.stamp, c.line, c.line);
    e.set("ratio", c.ratio);
    e.set("at_restart", c.at_restart ? 1 : 0);
    out.push_back(e);
  }
  for (size_t k = 0; k < s.starvations.size(); k++) {
    const Starvation& d = s.starvations[k];
    Event e = at(EventKind::kStarvation, d.start_stamp, d.end_stamp, d.first_line, d.last_line);
    // The plain difference of the stamps, unlike a slowdown's seconds, which count both ends:
    // stamps 100 to 160 give 60 here and 61 there.
    e.set("seconds", static_cast<double>(d.seconds));
    e.set("cpu_share", d.cpu_share);
    e.set("baseline", d.baseline);
    e.ongoing = s.starvation_active && k + 1 == s.starvations.size();
    out.push_back(e);
  }
}

// Needs s.slowdowns filled already. The starvations come first because their lines join the ranges
// handed to each slowdown's evidence.
void add_evidence(Stats& s, const ShareSeries& shares, const SlowdownRule& rule,
                  const StarvationRule& starving) {
  s.starvations = find_starvations(shares, starving);
  s.starvation_active = starvation_on(shares, s.starvations, starving);
  s.recent_cpu_share = recent_share(shares, kRecentSeconds);
  std::vector<std::pair<int64_t, int64_t>> excluded;
  // Near misses are not excluded, only confirmed slowdowns and starvations.
  for (const Slowdown& d : s.slowdowns.events) excluded.emplace_back(d.first_line, d.last_line);
  for (const Starvation& d : s.starvations) excluded.emplace_back(d.first_line, d.last_line);
  const auto ranges = merge_ranges(std::move(excluded));
  // record_events pairs evidence with slowdowns by index, so entries left from an earlier call
  // would shift the pairing.
  s.evidence.clear();
  for (const Slowdown& d : s.slowdowns.events)
    s.evidence.push_back(slowdown_evidence(shares, d.first_line, d.last_line, ranges,
                                           kAroundPerMinSecond * rule.min_seconds));
  record_events(s);
}

// Summary::finish() must have run before this: it sorts the runs by stamp, as find_slowdowns
// requires, and fills s.restart_lines.
void find_events(Stats& s, const Summary& sum, const SlowdownRule& rule,
                 const StarvationRule& starving) {
  std::vector<int64_t> restarts;
  for (const RestartAt& r : s.restart_lines) restarts.push_back(r.line);
  s.slowdowns = find_slowdowns(sum.runs(), rule, restarts);
  add_evidence(s, sum.shares(), rule, starving);
}

}  // namespace report
