// Every kind of event in the table of kinds, one case each: its detector's result made into a
// record, and that record in every output as its entry says, with each figure under its own
// name carrying the value the detector gave it.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "escape.hpp"
#include "event_kinds.hpp"
#include "events.hpp"
#include "json_summary.hpp"
#include "log_builder.hpp"
#include "plot.hpp"
#include "prometheus.hpp"
#include "summary.hpp"
#include "text.hpp"
#include "text_summary.hpp"

namespace {

using report_test::kStart;

// One kind of event with what it must look like in the outputs. To cover a new kind, add an entry
// to the table below; the table test fails until there is one.
struct KindCase {
  const char* name;
  report::EventKind kind;
  // Writes straight into the statistics in the detector's place, so the outputs are tested without
  // depending on what a detector finds.
  std::function<void(report::Stats&)> found;  // the detector's result, as it gives it
  std::string json;                           // the kind's array, as the JSON holds it
  std::string text;                           // its line of the text summary
};

// Offsets count from the start of the simulated stream, so the events fall within the runs that
// the plot draws.
std::string stamp(int64_t offset) {
  return std::to_string(kStart + offset);
}
// The same moment as the text summary prints it, made by the report's own formatter.
std::string when(int64_t offset) {
  return report::iso_time(kStart + offset);
}

// Figures distinct enough that two swapped names print other digits.
const KindCase kCases[] = {
    {"Slowdown", report::EventKind::kSlowdown,
     [](report::Stats& s) {
       // Both end stamps count as whole seconds, so 1000 to 1099 is 100 s. The ratio 0.8016 is
       // printed with three decimals as 0.802.
       s.slowdowns.events = {{kStart + 1000, kStart + 1099, 11, 60, 812, 1013, 0.8016, 7.3}};
       // The flag is separate from the list of events; it is what puts "still slow at the end"
       // into the text.
       s.slowdowns.active = true;
       report::Evidence e;
       e.cpu_share = 0.91, e.baseline_cpu_share = 0.99, e.system_share = 0.031;
       e.baseline_system_share = 0.029, e.lines_per_minute = 55.5;
       e.baseline_lines_per_minute = 66.25, e.cause = report::Cause::kCore;
       // Evidence is kept in a list of its own, one entry for each slowdown in the same order.
       s.evidence = {e};
     },
     "\"slowdowns\":[{\"start_stamp\":" + stamp(1000) + ",\"end_stamp\":" + stamp(1099) +
         ",\"first_line\":11,\"last_line\":60,\"level_kflops\":812,\"baseline_kflops\":1013,"
         "\"ratio\":0.802,\"seconds\":100,\"significance\":7.3,\"cause\":\"core\","
         "\"cpu_share\":0.9100,\"baseline_cpu_share\":0.9900,\"system_share\":0.0310,"
         "\"baseline_system_share\":0.0290,\"lines_per_minute\":55.50,"
         "\"baseline_lines_per_minute\":66.25}]",
     "slowdown in x: lines 11-60, " + when(1000) + " to " + when(1099) +
         " (100 s), level 812, baseline 1013, ratio 0.802, significance 7.3 sd, still slow at "
         "the end\n  cause core: the core delivered less for each CPU second; cpu share 0.9100, "
         "baseline 0.9900; system share 0.0310, baseline 0.0290; lines per minute 55.50, "
         "baseline 66.25\n"},
    {"NearMiss", report::EventKind::kNearMiss,
     [](report::Stats& s) {
       // The line numbers 70 and 80 are given here but expected in neither the JSON nor the text,
       // which carry only the times, ratio and significance.
       s.slowdowns.near_misses = {{kStart + 2000, kStart + 2059, 70, 80, 900, 1010, 0.891, 4.6}};
     },
     "\"near_misses\":[{\"start_stamp\":" + stamp(2000) + ",\"end_stamp\":" + stamp(2059) +
         ",\"ratio\":0.891,\"significance\":4.6}]",
     "near miss in x: " + when(2000) + " to " + when(2059) +
         " (60 s), ratio 0.891, significance 4.6 sd\n"},
    {"LevelChange", report::EventKind::kLevelChange,
     [](report::Stats& s) {
       s.slowdowns.level_changes = {{90, kStart + 3000, 1.25, true}};
     },
     "\"level_changes\":[{\"line\":90,\"stamp\":" + stamp(3000) +
         ",\"ratio\":1.250,\"at_restart\":true}]",
     "level change in x: a different level after the restart at line 90, " + when(3000) +
         ", ratio 1.250 to the level before; no slowdown\n"},
    {"Starvation", report::EventKind::kStarvation,
     [](report::Stats& s) {
       // Here the length of 120 s is a figure of its own and equals the plain difference of the
       // stamps, unlike the slowdown's, which counts both ends.
       s.starvations = {{kStart + 4000, kStart + 4120, 100, 130, 120, 0.41, 0.97}};
       s.starvation_active = true;
     },
     "\"starvations\":[{\"start_stamp\":" + stamp(4000) + ",\"end_stamp\":" + stamp(4120) +
         ",\"first_line\":100,\"last_line\":130,\"seconds\":120,\"cpu_share\":0.4100,"
         "\"baseline_cpu_share\":0.9700}]",
     "starvation in x: lines 100-130, " + when(4000) + " to " + when(4120) +
         " (120 s), cpu share 0.4100, baseline 0.9700, still starved at the end\n"},
};

// Without this GoogleTest would print the parameter as raw bytes. It finds the function by its
// argument's namespace, so it must stay beside the type.
void PrintTo(const KindCase& c, std::ostream* os) {
  *os << c.name;
}

class EventKinds : public testing::TestWithParam<KindCase> {};

TEST(EventKindsTable, OneEntryPerKindInTheKindsOrder) {
  // Checked first and fatally, so that the loop does not ask for an entry the table lacks.
  ASSERT_EQ(report::kEventKinds, report::event_kinds().size());
  for (size_t k = 0; k < report::kEventKinds; k++) {
    const auto kind = static_cast<report::EventKind>(k);
    // The kind's number serves as its place in the table, so an entry out of order would show one
    // kind under another's name.
    EXPECT_EQ(kind, report::show(kind).kind) << k;
    bool tested = false;
    for (const KindCase& c : kCases) tested = tested || c.kind == kind;
    EXPECT_TRUE(tested) << "kind " << k << " has no case below";
  }
}

TEST_P(EventKinds, ReachEveryOutputAsTheTableSays) {
  const KindCase& c = GetParam();
  const report::KindShow& k = report::show(c.kind);
  // An hour and a half of runs and their shares, to draw the events on.
  report_test::Stream stream;
  // One run a second for 5000 s reaches beyond the last event, which ends at 4120 s.
  stream.seconds = 5000;
  stream.rate = 1;
  report::Summary sum;
  long line = 0;
  for (const report::Record& r : report_test::simulate(stream, 1)) sum.add(r, ++line);
  report::Stats s = sum.finish();
  // The order matters: the result is put in after finish() has made the statistics, and
  // record_events() then turns it into the records that the outputs read.
  c.found(s);
  report::record_events(s);
  // Exactly one: a second record would mean that the stream or another kind had added an event.
  ASSERT_EQ(1u, s.events.size());
  const report::Event& e = s.events[0];
  EXPECT_EQ(c.kind, e.kind);
  for (const report::FigureShow& f : k.figures)
    EXPECT_NE(nullptr, e.find(f.name)) << "the record lacks " << f.name;

  const std::string json = report::summary_json("x", s);
  EXPECT_NE(std::string::npos, json.find(c.json)) << json;
  // A null name in the table means that the kind has no such output, here and in the tests for
  // null below.
  if (k.json_active != nullptr) {
    EXPECT_NE(std::string::npos,
              json.find("\"" + std::string(k.json_active) + "\":" + (e.ongoing ? "true" : "false")))
        << json;
  }

  const report::EventRules rules{};
  const std::string text = report::summary_text({"x"}, {s}, rules.slowdown, rules.starvation);
  // The leading newline ties the match to the start of a line, so the expected text cannot match
  // in the middle of another.
  EXPECT_NE(std::string::npos, text.find("\n" + c.text)) << text;
  if (k.count_row != nullptr) {
    EXPECT_NE(std::string::npos, text.find("\n" + k.count_row(rules))) << text;
  }

  const std::string metrics = report::prometheus_text({{"", s, {}}}, {"v", "scalar", "", ""});
  for (const report::MetricShow& m : k.metrics)
    EXPECT_NE(std::string::npos, metrics.find(std::string("\n# HELP ") + m.name + " " + m.help))
        << m.name;
  // Only an event still going on at the end sets the active gauge, so the 1 is looked for just
  // then.
  if (e.ongoing && !k.metrics.empty() && k.metrics[0].from == report::MetricFrom::kActive) {
    EXPECT_NE(std::string::npos, metrics.find(std::string("\n") + k.metrics[0].name + " 1\n"))
        << metrics;
  }

  // The series holds pointers into sum and s, so both must stay alive and unchanged until the
  // drawing is done.
  const std::vector<report::PlotSeries> series{{.name = "x",
                                                .runs = &sum.runs(),
                                                .unrated = &sum.unrated(),
                                                .events = &s.events,
                                                .shares = &sum.shares()}};
  // The layout comes first because both the drawing and the legend's wording depend on it.
  const report::PlotLayout layout = report::layout_plot(series, false);
  const std::string svg = report::render_svg(layout, series, rules.slowdown, rules.starvation);
  if (k.css != nullptr) {
    EXPECT_NE(std::string::npos, svg.find("class=\"" + std::string(k.css) + "\"")) << k.css;
  }
  if (k.row_name != nullptr) {
    EXPECT_NE(std::string::npos, svg.find(">" + std::string(k.row_name) + "</text>"));
  }
  // The legend is escaped before the search, since a character such as < stands in the SVG as an
  // entity.
  EXPECT_NE(
      std::string::npos,
      svg.find(report::xml_text(k.legend(rules, !layout.series[0].labels.empty())) + "</text>"))
      << svg;
}

INSTANTIATE_TEST_SUITE_P(Table, EventKinds, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<KindCase>& p) { return p.param.name; });

}  // namespace

namespace {

// Two inputs with an event of every kind: the text lists the kinds group by group, each group
// input by input, and the JSON keeps its arrays around the process's in their order.
TEST(EventKindsTable, EachOutputKeepsItsOrderOfKinds) {
  report::Stats s;
  s.runs = 100;
  s.rated = true;
  // Each case writes fields of its own, so all of them can be put into the same statistics without
  // overwriting one another.
  for (const KindCase& c : kCases) c.found(s);
  report::record_events(s);
  const std::string text = report::summary_text({"a", "b"}, {s, s}, {});
  std::vector<std::string> listed;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    const size_t colon = line.find(": ");
    // Lines that start with a space continue the event above, such as a slowdown's cause, and are
    // not events themselves. A colon having been found, the line is not empty and its first
    // character can be read.
    if (colon != std::string::npos && line[0] != ' ') listed.push_back(line.substr(0, colon));
  }
  // Near misses and level changes form one group: both of input a come before both of b. Slowdowns
  // and starvations are groups of their own.
  const std::vector<std::string> want{"slowdown in a",     "slowdown in b",  "near miss in a",
                                      "level change in a", "near miss in b", "level change in b",
                                      "starvation in a",   "starvation in b"};
  EXPECT_EQ(want, listed) << text;
  const std::string json = report::summary_json("a", s);
  size_t last = 0;
  for (const char* key :
       {"\"slowdown_active\"", "\"starvation_active\"", "\"slowdowns\"", "\"near_misses\"",
        "\"level_changes\"", "\"clock_steps\"", "\"restart_lines\"", "\"starvations\""}) {
    // The closing quote is part of each key, so a search for the starvations cannot stop at
    // starvation_active.
    const size_t at = json.find(key);
    ASSERT_NE(std::string::npos, at) << key;
    EXPECT_LT(last, at) << key;
    last = at;
  }
}

}  // namespace
