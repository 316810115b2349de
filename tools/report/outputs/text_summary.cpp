// The side-by-side text summary of every input read, on standard output.
#include "text_summary.hpp"

#include <algorithm>
#include <cstdio>

#include "escape.hpp"
#include "exporter.hpp"
#include "summary_figures.hpp"
#include "text.hpp"

namespace report {

namespace {

const char* cause_words(Cause c) {
  switch (c) {
    case Cause::kCore:
      return "the core delivered less for each CPU second";
    case Cause::kStarved:
      return "the process also got less CPU";
    case Cause::kKernel:
      return "the kernel took a larger share of the runs' CPU time";
    case Cause::kUnknown:
      break;
  }
  return "no lines around it to compare with";
}

}  // namespace

std::string summary_text(const std::vector<std::string>& names, const std::vector<Stats>& stats,
                         const SlowdownRule& rule, const StarvationRule& starving) {
  std::vector<Figures> fig;
  for (const Stats& s : stats) fig.push_back(figures(s));
  std::vector<std::vector<std::string>> rows;
  auto row = [&](const std::string& label, std::string Figures::*field) {
    std::vector<std::string> r{label};
    for (const Figures& f : fig) r.push_back((f.*field).empty() ? "-" : f.*field);
    rows.push_back(r);
  };
  auto stamp_row = [&](const std::string& label, int64_t Stats::*field) {
    std::vector<std::string> r{label};
    for (const Stats& s : stats)
      r.push_back(s.runs > 0 ? iso_time(s.*field) + " (" + std::to_string(s.*field) + ")" : "-");
    rows.push_back(r);
  };
  rows.push_back({"input"});
  for (size_t k = 0; k < names.size(); k++)
    rows.back().push_back(
        text_name(names[k]) +
        (stats[k].files > 1 ? " (" + std::to_string(stats[k].files) + " files)" : ""));
  row("runs", &Figures::runs);
  row("unrated runs", &Figures::unrated);
  row("misbooked runs", &Figures::misbooked);
  row("rejected lines", &Figures::rejected);
  stamp_row("first", &Stats::first_stamp);
  stamp_row("last", &Stats::last_stamp);
  row("span (s)", &Figures::span);
  row("lines per minute", &Figures::lines_per_minute);
  row("rating min (kflops)", &Figures::min);
  row("rating p5", &Figures::p5);
  row("rating median", &Figures::median);
  row("rating mean", &Figures::mean);
  row("rating p95", &Figures::p95);
  row("rating max", &Figures::max);
  row("rating cv", &Figures::cv);
  row("user s/run", &Figures::user);
  row("system s/run", &Figures::system);
  row("cpu clock s/run", &Figures::clock);
  row("cpu share", &Figures::cpu_share);
  row("restarts", &Figures::restarts);
  row("clock steps", &Figures::clock_steps);
  row("level first tenth (kflops)", &Figures::level_first);
  row("level last tenth (kflops)", &Figures::level_last);
  char label[120];
  if (rule.baseline > 0)
    std::snprintf(label, sizeof label, "slowdowns (>=%g%% below %.0f kflops for >=%gs)",
                  rule.min_drop * 100, rule.baseline, rule.min_seconds);
  else
    std::snprintf(label, sizeof label, "slowdowns (>=%g%% for >=%gs)", rule.min_drop * 100,
                  rule.min_seconds);
  row(label, &Figures::slowdowns);
  std::snprintf(label, sizeof label, "starvations (<%g x share for >=%gs)", starving.min_share,
                starving.min_seconds);
  row(label, &Figures::starvations);

  std::vector<size_t> width(names.size() + 1, 0);
  for (const auto& r : rows)
    for (size_t c = 0; c < r.size(); c++) width[c] = std::max(width[c], r[c].size());
  std::string out;
  for (const auto& r : rows) {
    for (size_t c = 0; c < r.size(); c++) {
      out += r[c];
      if (c + 1 < r.size()) out.append(width[c] - r[c].size() + 2, ' ');
    }
    out += '\n';
  }
  for (size_t k = 0; k < stats.size(); k++) {
    std::vector<const Slowdown*> worst;
    for (const Slowdown& d : stats[k].slowdowns.events) worst.push_back(&d);
    std::stable_sort(worst.begin(), worst.end(),
                     [](const Slowdown* a, const Slowdown* b) { return a->ratio < b->ratio; });
    for (size_t j = 0; j < worst.size() && j < kListedSlowdowns; j++) {
      const Slowdown& d = *worst[j];
      out += "slowdown in " + text_name(names[k]) + ": lines " + std::to_string(d.first_line) +
             "-" + std::to_string(d.last_line) + ", " + iso_time(d.start_stamp) + " to " +
             iso_time(d.end_stamp) + " (" + std::to_string(d.seconds()) + " s), level " +
             slowdown_level(d.level) + ", baseline " + slowdown_level(d.baseline) + ", ratio " +
             slowdown_ratio(d.ratio) + ", significance " + slowdown_significance(d.significance) +
             " sd" +
             (stats[k].slowdowns.active && &d == &stats[k].slowdowns.events.back()
                  ? ", still slow at the end"
                  : "") +
             "\n";
      const size_t at = static_cast<size_t>(&d - stats[k].slowdowns.events.data());
      if (at < stats[k].evidence.size()) {
        const Evidence& e = stats[k].evidence[at];
        const EvidenceText t = evidence_text(e);
        auto v = [](const std::string& x) { return x.empty() ? std::string("-") : x; };
        out += "  cause " + (t.cause.empty() ? std::string("unknown") : t.cause) + ": " +
               cause_words(e.cause) + "; cpu share " + v(t.cpu_share) + ", baseline " +
               v(t.baseline_cpu_share) + "; system share " + v(t.system_share) + ", baseline " +
               v(t.baseline_system_share) + "; lines per minute " + v(t.lines_per_minute) +
               ", baseline " + v(t.baseline_lines_per_minute) + "\n";
      }
    }
    if (worst.size() > kListedSlowdowns)
      out += "and " + std::to_string(worst.size() - kListedSlowdowns) + " more in " +
             text_name(names[k]) + "\n";
  }
  // The candidates the test rejected, so that a trough in the plot is never left unexplained,
  // and the levels that changed rather than fell.
  for (size_t k = 0; k < stats.size(); k++) {
    const auto& near = stats[k].slowdowns.near_misses;
    if (!near.empty())
      out += std::to_string(near.size()) + (near.size() == 1 ? " near miss" : " near misses") +
             " in " + text_name(names[k]) + " (at most " + slowdown_ratio(1 - rule.min_drop) +
             " of the baseline, " + slowdown_significance(kNearSignificance) + "-" +
             slowdown_significance(kMinSignificance) + " sd, not counted)\n";
    std::vector<const Slowdown*> worst;
    for (const Slowdown& d : near) worst.push_back(&d);
    std::stable_sort(worst.begin(), worst.end(),
                     [](const Slowdown* a, const Slowdown* b) { return a->ratio < b->ratio; });
    for (size_t j = 0; j < worst.size() && j < kListedNearMisses; j++)
      out += "near miss in " + text_name(names[k]) + ": " + iso_time(worst[j]->start_stamp) +
             " to " + iso_time(worst[j]->end_stamp) + " (" + std::to_string(worst[j]->seconds()) +
             " s), ratio " + slowdown_ratio(worst[j]->ratio) + ", significance " +
             slowdown_significance(worst[j]->significance) + " sd\n";
    for (const LevelChange& c : stats[k].slowdowns.level_changes)
      out += "level change in " + text_name(names[k]) + ": " +
             (c.at_restart ? "a different level after the restart at line " + std::to_string(c.line)
                           : "faster from line " + std::to_string(c.line)) +
             ", " + iso_time(c.stamp) + ", ratio " + slowdown_ratio(c.ratio) +
             " to the level before; no slowdown\n";
  }
  for (size_t k = 0; k < stats.size(); k++) {
    std::vector<const Starvation*> worst;
    for (const Starvation& d : stats[k].starvations) worst.push_back(&d);
    std::stable_sort(worst.begin(), worst.end(), [](const Starvation* a, const Starvation* b) {
      return a->cpu_share / a->baseline < b->cpu_share / b->baseline;
    });
    for (size_t j = 0; j < worst.size() && j < kListedStarvations; j++) {
      const Starvation& d = *worst[j];
      out += "starvation in " + text_name(names[k]) + ": lines " + std::to_string(d.first_line) +
             "-" + std::to_string(d.last_line) + ", " + iso_time(d.start_stamp) + " to " +
             iso_time(d.end_stamp) + " (" + std::to_string(d.seconds) + " s), cpu share " +
             starvation_share(d.cpu_share) + ", baseline " + starvation_share(d.baseline) +
             (stats[k].starvation_active && &d == &stats[k].starvations.back()
                  ? ", still starved at the end"
                  : "") +
             "\n";
    }
    if (worst.size() > kListedStarvations)
      out += "and " + std::to_string(worst.size() - kListedStarvations) + " more starvations in " +
             text_name(names[k]) + "\n";
  }
  // Where the timeline was re-based, and where a new process began.
  for (size_t k = 0; k < stats.size(); k++) {
    const auto& steps = stats[k].clock_steps;
    for (size_t j = 0; j < steps.size() && j < kListedSlowdowns; j++)
      out += "clock step in " + text_name(names[k]) + ": line " + std::to_string(steps[j].line) +
             ", " + iso_time(steps[j].stamp) + " (" + std::to_string(steps[j].stamp) + "), " +
             (steps[j].seconds > 0 ? "+" : "") + std::to_string(steps[j].seconds) +
             " s; the runs before it moved by as much\n";
    if (steps.size() > kListedSlowdowns)
      out += "and " + std::to_string(steps.size() - kListedSlowdowns) + " more clock steps in " +
             text_name(names[k]) + "\n";
    const auto& restarts = stats[k].restart_lines;
    for (size_t j = 0; j < restarts.size() && j < kListedSlowdowns; j++)
      out += "restart in " + text_name(names[k]) + ": line " + std::to_string(restarts[j].line) +
             ", " + iso_time(restarts[j].stamp) + " (" + std::to_string(restarts[j].stamp) + ")\n";
    if (restarts.size() > kListedSlowdowns)
      out += "and " + std::to_string(restarts.size() - kListedSlowdowns) + " more restarts in " +
             text_name(names[k]) + "\n";
  }
  return out;
}

namespace {

class TextExporter : public Exporter {
 public:
  TextExporter(const SlowdownRule& rule, const StarvationRule& starving)
      : rule_(rule), starving_(starving) {}
  void figures(const InputFigures& in) override {
    names_.push_back(in.name);
    stats_.push_back(in.stats);
  }
  Document finish() override {
    Document d;
    if (!names_.empty()) d.text = summary_text(names_, stats_, rule_, starving_);
    names_.clear();
    stats_.clear();
    return d;
  }

 private:
  SlowdownRule rule_;
  StarvationRule starving_;
  std::vector<std::string> names_;
  std::vector<Stats> stats_;
};

}  // namespace

std::unique_ptr<Exporter> text_exporter(const SlowdownRule& rule, const StarvationRule& starving) {
  return std::make_unique<TextExporter>(rule, starving);
}

}  // namespace report
