// The table of event kinds: what each output calls them, which figures it prints and where.
#include "event_kinds.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "evidence.hpp"
#include "text.hpp"

namespace report {

namespace {

constexpr size_t kAll = static_cast<size_t>(-1);

// A slowdown's figures, then its evidence's; a near miss's and a starvation's.
constexpr FigureShow kSlowdownFigures[] = {
    {"level", "level_kflops", "%.0f", Form::kFixed, false, "level"},
    {"baseline", "baseline_kflops", "%.0f", Form::kFixed, false, "baseline"},
    {"ratio", "ratio", "%.3f", Form::kFixed, false, "ratio"},
    {"seconds", "seconds", nullptr, Form::kInteger},
    {"significance", "significance", "%.1f", Form::kFixed, false, "significance", " sd"},
    {"cause", "cause", nullptr, Form::kCause, true},
    {"cpu_share", "cpu_share", "%.4f", Form::kFixed, true},
    {"baseline_cpu_share", "baseline_cpu_share", "%.4f", Form::kFixed, true},
    {"system_share", "system_share", "%.4f", Form::kFixed, true},
    {"baseline_system_share", "baseline_system_share", "%.4f", Form::kFixed, true},
    {"lines_per_minute", "lines_per_minute", "%.2f", Form::kFixed, true},
    {"baseline_lines_per_minute", "baseline_lines_per_minute", "%.2f", Form::kFixed, true},
};
constexpr FigureShow kNearMissFigures[] = {
    {"seconds", nullptr, nullptr, Form::kInteger},
    {"ratio", "ratio", "%.3f", Form::kFixed, false, "ratio"},
    {"significance", "significance", "%.1f", Form::kFixed, false, "significance", " sd"},
};
constexpr FigureShow kLevelChangeFigures[] = {
    {"ratio", "ratio", "%.3f"},
    {"at_restart", "at_restart", nullptr, Form::kFlag},
};
constexpr FigureShow kStarvationFigures[] = {
    {"seconds", "seconds", nullptr, Form::kInteger},
    {"cpu_share", "cpu_share", "%.4f", Form::kFixed, false, "cpu share"},
    {"baseline", "baseline_cpu_share", "%.4f", Form::kFixed, false, "baseline"},
};

static_assert(std::size(kSlowdownFigures) <= Event::kFigures &&
                  std::size(kNearMissFigures) <= Event::kFigures &&
                  std::size(kLevelChangeFigures) <= Event::kFigures &&
                  std::size(kStarvationFigures) <= Event::kFigures,
              "a record holds every figure its kind shows");

double figure(const Event& e, const char* name) {
  const double* v = e.find(name);
  return v != nullptr ? *v : 0;
}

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

// The line under a slowdown that says what its evidence points to.
std::string evidence_line(const Event& e) {
  if (e.find("cause") == nullptr) return "";
  // Each as the JSON prints it, "-" for none.
  auto v = [&](const char* name) {
    for (const FigureShow& f : kSlowdownFigures)
      if (std::string(f.name) == name) {
        const std::string t = figure_text(e, f);
        return t.empty() ? std::string("-") : t;
      }
    return std::string("-");
  };
  const std::string cause = v("cause");
  return "  cause " + (cause == "-" ? std::string("unknown") : cause) + ": " +
         cause_words(static_cast<Cause>(figure(e, "cause"))) + "; cpu share " + v("cpu_share") +
         ", baseline " + v("baseline_cpu_share") + "; system share " + v("system_share") +
         ", baseline " + v("baseline_system_share") + "; lines per minute " +
         v("lines_per_minute") + ", baseline " + v("baseline_lines_per_minute") + "\n";
}

std::string slowdown_row(const EventRules& rules) {
  const SlowdownRule& rule = rules.slowdown;
  char label[120];
  if (rule.baseline > 0)
    std::snprintf(label, sizeof label, "slowdowns (>=%g%% below %.0f kflops for >=%gs)",
                  rule.min_drop * 100, rule.baseline, rule.min_seconds);
  else
    std::snprintf(label, sizeof label, "slowdowns (>=%g%% for >=%gs)", rule.min_drop * 100,
                  rule.min_seconds);
  return label;
}

std::string starvation_row(const EventRules& rules) {
  char label[120];
  std::snprintf(label, sizeof label, "starvations (<%g x share for >=%gs)",
                rules.starvation.min_share, rules.starvation.min_seconds);
  return label;
}

// The candidates the test rejected, counted, so that a trough in the plot is never left
// unexplained.
std::string near_miss_heading(size_t n, const std::string& input, const EventRules& rules) {
  return std::to_string(n) + (n == 1 ? " near miss" : " near misses") + " in " + input +
         " (at most " + format_number("%.3f", 1 - rules.slowdown.min_drop) + " of the baseline, " +
         format_number("%.1f", kNearSignificance) + "-" + format_number("%.1f", kMinSignificance) +
         " sd, not counted)\n";
}

std::string level_change_body(const Event& e) {
  const std::string line = std::to_string(e.first_line);
  return (figure(e, "at_restart") != 0 ? "a different level after the restart at line " + line
                                       : "faster from line " + line) +
         ", " + iso_time(e.start_stamp) + ", ratio " + format_number("%.3f", figure(e, "ratio")) +
         " to the level before; no slowdown";
}

double by_ratio(const Event& e) {
  return figure(e, "ratio");
}
double by_share(const Event& e) {
  return figure(e, "cpu_share") / figure(e, "baseline");
}

std::string slowdown_legend(const EventRules& rules, bool labelled) {
  char words[300];
  std::snprintf(words, sizeof words,
                "strip under the axis: a slowdown of that input, the level at least %g%% below "
                "the baseline for at least %g s%s",
                rules.slowdown.min_drop * 100, rules.slowdown.min_seconds,
                labelled ? "; on it, its ratio: level over baseline" : "");
  return words;
}
std::string near_miss_legend(const EventRules&, bool) {
  return "outlined in that strip: a near miss, as deep but short of the significance a slowdown "
         "needs";
}
std::string level_change_legend(const EventRules&, bool) {
  return "on the time axis, a diamond: the level of that input changed for good there (faster, "
         "or another host after a restart), no slowdown";
}
std::string starvation_legend(const EventRules& rules, bool) {
  char words[300];
  std::snprintf(words, sizeof words,
                "strip under the share: a starvation of that input, the share below %g times its "
                "baseline for at least %g s",
                rules.starvation.min_share, rules.starvation.min_seconds);
  return words;
}

constexpr MetricShow kSlowdownMetrics[] = {
    {MetricFrom::kActive, "flopsmon_slowdown_active",
     "1 while the rating is in a slowdown that reaches the newest run, else 0."},
    {MetricFrom::kInput, "flopsmon_slowdown_baseline_flops_per_second",
     "The normal level the current level is measured against.", nullptr,
     [](const Stats& s) { return s.slowdowns.baseline_now * 1e3; }},
    {MetricFrom::kInput, "flopsmon_slowdown_level_flops_per_second",
     "The current level: trimmed geometric mean over the last minimum slowdown duration.", nullptr,
     [](const Stats& s) { return s.slowdowns.level_now * 1e3; }},
    {MetricFrom::kOngoing, "flopsmon_slowdown_cpu_share_ratio",
     "CPU share within the slowdown that is on (within the window).", "cpu_share"},
    {MetricFrom::kOngoing, "flopsmon_slowdown_baseline_cpu_share_ratio",
     "CPU share around the slowdown that is on.", "baseline_cpu_share"},
    {MetricFrom::kOngoing, "flopsmon_slowdown_system_share_ratio",
     "System time over CPU-clock time of the runs within the slowdown that is on.", "system_share"},
    {MetricFrom::kOngoing, "flopsmon_slowdown_baseline_system_share_ratio",
     "System time over CPU-clock time of the runs around the slowdown that is on.",
     "baseline_system_share"},
    {MetricFrom::kCause, "flopsmon_slowdown_cause",
     "1 for the cause of the slowdown that is on (core, starved, kernel), 0 for the others.",
     "cause"},
    {MetricFrom::kTotal, "flopsmon_slowdowns_total", "Slowdowns seen.", nullptr, nullptr,
     [](const Totals& t) { return t.slowdowns; }},
};
constexpr MetricShow kStarvationMetrics[] = {
    {MetricFrom::kActive, "flopsmon_starvation_active",
     "1 while the CPU share is in a starvation that reaches the newest line, else 0."},
};

const KindShow kKinds[] = {
    {.kind = EventKind::kSlowdown,
     .panel = Panel::kRating,
     .needs_rating = true,
     .json_key = "slowdowns",
     .json_active = "slowdown_active",
     .where = Where::kSpan,
     .figures = kSlowdownFigures,
     .text_group = 0,
     .noun = "slowdown",
     .with_lines = true,
     .body = nullptr,
     .ongoing = ", still slow at the end",
     .rank = by_ratio,
     .listed = 10,
     .more = "",
     .heading = nullptr,
     .detail = evidence_line,
     .count_row = slowdown_row,
     .metrics = kSlowdownMetrics,
     .mark = PlotMark::kStrip,
     .css = "slowdown",
     .row_name = "slowdown",
     .last_second = true,
     .plot_label = "ratio",
     .plot_level = "baseline",
     .legend = slowdown_legend},
    {.kind = EventKind::kNearMiss,
     .panel = Panel::kRating,
     .needs_rating = true,
     .json_key = "near_misses",
     .json_active = nullptr,
     .where = Where::kStamps,
     .figures = kNearMissFigures,
     .text_group = 1,
     .noun = "near miss",
     .with_lines = false,
     .body = nullptr,
     .ongoing = "",
     .rank = by_ratio,
     .listed = 3,
     .more = nullptr,
     .heading = near_miss_heading,
     .detail = nullptr,
     .count_row = nullptr,
     .metrics = {},
     .mark = PlotMark::kOutline,
     .css = "near-miss",
     .row_name = nullptr,
     .last_second = true,
     .plot_label = nullptr,
     .plot_level = nullptr,
     .legend = near_miss_legend},
    {.kind = EventKind::kLevelChange,
     .panel = Panel::kRating,
     .needs_rating = true,
     .json_key = "level_changes",
     .json_active = nullptr,
     .where = Where::kPoint,
     .figures = kLevelChangeFigures,
     .text_group = 1,
     .noun = "level change",
     .with_lines = false,
     .body = level_change_body,
     .ongoing = "",
     .rank = nullptr,
     .listed = kAll,
     .more = nullptr,
     .heading = nullptr,
     .detail = nullptr,
     .count_row = nullptr,
     .metrics = {},
     .mark = PlotMark::kAxis,
     .css = "level-change",
     .row_name = nullptr,
     .last_second = false,
     .plot_label = nullptr,
     .plot_level = nullptr,
     .legend = level_change_legend},
    {.kind = EventKind::kStarvation,
     .panel = Panel::kShare,
     .needs_rating = false,
     .json_key = "starvations",
     .json_active = "starvation_active",
     .where = Where::kSpan,
     .figures = kStarvationFigures,
     .text_group = 2,
     .noun = "starvation",
     .with_lines = true,
     .body = nullptr,
     .ongoing = ", still starved at the end",
     .rank = by_share,
     .listed = 10,
     .more = " starvations",
     .heading = nullptr,
     .detail = nullptr,
     .count_row = starvation_row,
     .metrics = kStarvationMetrics,
     .mark = PlotMark::kShareStrip,
     .css = nullptr,
     .row_name = "starvation",
     .last_second = false,
     .plot_label = nullptr,
     .plot_level = nullptr,
     .legend = starvation_legend},
};
static_assert(sizeof kKinds / sizeof kKinds[0] == kEventKinds, "a table entry for every kind");

}  // namespace

std::span<const KindShow> event_kinds() {
  return kKinds;
}

const KindShow& show(EventKind kind) {
  return kKinds[static_cast<size_t>(kind)];
}

std::string figure_text(const Event& e, const FigureShow& show) {
  const double* v = e.find(show.name);
  if (v == nullptr || (show.optional && *v < 0)) return "";
  switch (show.form) {
    case Form::kFixed:
      return format_number(show.format, *v);
    case Form::kInteger:
      return std::to_string(static_cast<int64_t>(*v));
    case Form::kFlag:
      return *v != 0 ? "true" : "false";
    case Form::kCause: {
      const char* name = cause_name(static_cast<Cause>(*v));
      return name != nullptr ? name : "";
    }
  }
  return "";
}

const FigureShow* figure_show(const KindShow& k, const char* name) {
  for (const FigureShow& f : k.figures)
    if (std::string(f.name) == name) return &f;
  return nullptr;
}

std::vector<const Event*> events_of(const Stats& s, EventKind kind) {
  std::vector<const Event*> out;
  for (const Event& e : s.events)
    if (e.kind == kind) out.push_back(&e);
  return out;
}

const Event* ongoing(const Stats& s, EventKind kind) {
  for (const Event& e : s.events)
    if (e.kind == kind && e.ongoing) return &e;
  return nullptr;
}

}  // namespace report
