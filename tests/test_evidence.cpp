// The evidence of a slowdown and its cause, on seeded simulated streams: runs of a fixed amount
// of work whose CPU time grows as the core slows, given a share of the wall clock, their CPU
// time split into user and system time by 4-ms ticks as the kernel samples it, logged with
// whole-second stamps as flopsmon logs them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "events.hpp"
#include "evidence.hpp"
#include "json_summary.hpp"
#include "log_builder.hpp"
#include "prometheus.hpp"
#include "record.hpp"
#include "report_helpers.hpp"
#include "summary.hpp"
#include "text_summary.hpp"
#include "window.hpp"

using report_test::finished;

namespace {

using report_test::ClockWriter;
using report_test::kStart;
using report_test::ns;
using report_test::Phase;
using report_test::simulate;
using report_test::Stream;

struct Read {
  report::Summary sum;
  report::Stats stats;
};

void read(const std::vector<report::Record>& lines, Read& r,
          const report::SlowdownRule& rule = {}) {
  long line = 0;
  for (const report::Record& x : lines) r.sum.add(x, ++line);
  r.stats = finished(r.sum, rule);
  report::add_evidence(r.stats, r.sum.shares(), rule, {});
}

struct Case {
  std::string name;
  Stream stream;
  report::Cause cause;
  double share, baseline_share, system, baseline_system;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class EvidenceCase : public testing::TestWithParam<Case> {};

// Each stream holds one slowdown from 300 to 600 s; its figures lie near what the stream was
// given and its cause is the one its figures call for.
TEST_P(EvidenceCase, OneSlowdownWithItsEvidenceAndCause) {
  const Case& c = GetParam();
  for (uint32_t seed = 1; seed <= 10; seed++) {
    Read r;
    read(simulate(c.stream, seed), r);
    ASSERT_EQ(1u, r.stats.slowdowns.events.size()) << "seed " << seed;
    ASSERT_EQ(1u, r.stats.evidence.size());
    const report::Evidence& e = r.stats.evidence[0];
    EXPECT_EQ(c.cause, e.cause) << "seed " << seed << ": share " << e.cpu_share << " of "
                                << e.baseline_cpu_share << ", system " << e.system_share << " of "
                                << e.baseline_system_share;
    EXPECT_NEAR(c.share, e.cpu_share, 0.02) << "seed " << seed;
    EXPECT_NEAR(c.baseline_share, e.baseline_cpu_share, 0.01) << "seed " << seed;
    EXPECT_NEAR(c.system, e.system_share, 0.015) << "seed " << seed;
    EXPECT_NEAR(c.baseline_system, e.baseline_system_share, 0.01) << "seed " << seed;
    // Runs of fixed work: lines come at the share over the run's CPU time.
    const Phase& p = c.stream.phases[0];
    EXPECT_NEAR(60 * c.stream.rate * p.level * p.share, e.lines_per_minute,
                0.05 * 60 * c.stream.rate)
        << "seed " << seed;
    EXPECT_NEAR(60 * c.stream.rate * c.stream.share, e.baseline_lines_per_minute,
                0.03 * 60 * c.stream.rate)
        << "seed " << seed;
  }
}

using report::Cause;

INSTANTIATE_TEST_SUITE_P(
    Streams, EvidenceCase,
    testing::Values(Case{"core_share_kept",
                         {1200, 10, 0.998, 0.03, {{300, 600, 0.7}}},
                         Cause::kCore,
                         0.998,
                         0.998,
                         0.03,
                         0.03},
                    Case{"starved_share_halved",
                         {1200, 10, 0.998, 0.03, {{300, 600, 0.7, 0.5}}},
                         Cause::kStarved,
                         0.5,
                         0.998,
                         0.03,
                         0.03},
                    Case{"starved_share_down_a_fifth",
                         {1200, 10, 0.998, 0.03, {{300, 600, 0.7, 0.8}}},
                         Cause::kStarved,
                         0.8,
                         0.998,
                         0.03,
                         0.03},
                    Case{"starved_on_a_vm",
                         {1200, 10, 0.9, 0.03, {{300, 600, 0.6, 0.45}}},
                         Cause::kStarved,
                         0.45,
                         0.9,
                         0.03,
                         0.03},
                    // A share within a tenth of its baseline is kept.
                    Case{"core_share_down_five_percent",
                         {1200, 10, 0.998, 0.03, {{300, 600, 0.7, 0.95}}},
                         Cause::kCore,
                         0.95,
                         0.998,
                         0.03,
                         0.03},
                    Case{"kernel_system_share_up",
                         {1200, 10, 0.998, 0.03, {{300, 600, 0.7, 0.998, 0.15}}},
                         Cause::kKernel,
                         0.998,
                         0.998,
                         0.15,
                         0.03},
                    // Up by 0.04 and more than doubled: not well above.
                    Case{"core_system_share_up_a_little",
                         {1200, 10, 0.998, 0.03, {{300, 600, 0.7, 0.998, 0.07}}},
                         Cause::kCore,
                         0.998,
                         0.998,
                         0.07,
                         0.03},
                    // Up by 0.08 but from 0.2: not half above.
                    Case{"core_system_share_high_anyway",
                         {1200, 10, 0.998, 0.2, {{300, 600, 0.7, 0.998, 0.28}}},
                         Cause::kCore,
                         0.998,
                         0.998,
                         0.28,
                         0.2},
                    // Both: the fall of the share is the plainer evidence.
                    Case{"starved_before_kernel",
                         {1200, 10, 0.998, 0.03, {{300, 600, 0.7, 0.5, 0.15}}},
                         Cause::kStarved,
                         0.5,
                         0.998,
                         0.15,
                         0.03},
                    Case{"core_at_a_run_a_second",
                         {3600, 1, 0.998, 0.03, {{1200, 2400, 0.7}}},
                         Cause::kCore,
                         0.998,
                         0.998,
                         0.03,
                         0.03}),
    [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// Every run slow against a fixed baseline: nothing around to compare with, so no cause.
TEST(Evidence, NoCauseWithNothingAround) {
  Stream s{600, 10, 0.998, 0.03, {{0, 600, 0.7}}};
  Read r;
  read(simulate(s, 1), r, {0.10, 60, 10000000});
  ASSERT_EQ(1u, r.stats.evidence.size());
  const report::Evidence& e = r.stats.evidence[0];
  EXPECT_EQ(Cause::kUnknown, e.cause);
  EXPECT_NEAR(0.998, e.cpu_share, 0.02);
  EXPECT_LT(e.baseline_cpu_share, 0);
  const std::string json = report::summary_json("x", r.stats);
  EXPECT_NE(std::string::npos, json.find("\"cause\":null,\"cpu_share\":0.9"));
  EXPECT_NE(std::string::npos, json.find("\"baseline_cpu_share\":null,"));
  const std::string text = report::summary_text({"x"}, {r.stats}, {0.10, 60, 10000000});
  EXPECT_NE(std::string::npos,
            text.find("\n  cause unknown: no lines around it to compare with; cpu share 0.9"))
      << text;
}

// The baseline leaves out a starvation next to the slowdown: measured with it, a slowdown whose
// share fell to 0.7 would seem to keep its share.
TEST(Evidence, TheBaselineLeavesOutStarvations) {
  Stream s{1800, 10, 0.998, 0.03, {{300, 600, 0.7, 0.7}, {600, 1200, 1, 0.4}}};
  for (uint32_t seed = 1; seed <= 5; seed++) {
    Read r;
    read(simulate(s, seed), r);
    ASSERT_EQ(1u, r.stats.evidence.size()) << "seed " << seed;
    ASSERT_FALSE(r.stats.starvations.empty());
    EXPECT_NEAR(0.998, r.stats.evidence[0].baseline_cpu_share, 0.01) << "seed " << seed;
    EXPECT_EQ(Cause::kStarved, r.stats.evidence[0].cause) << "seed " << seed;
  }
}

// The text's second line of a slowdown and the JSON carry the same digits for every figure.
TEST(Evidence, JsonAgreesWithTheText) {
  Stream s{1200, 10, 0.998, 0.03, {{300, 600, 0.7, 0.5, 0.15}}};
  Read r;
  read(simulate(s, 4), r);
  ASSERT_EQ(1u, r.stats.evidence.size());
  const std::string text = report::summary_text({"x"}, {r.stats}, {});
  const std::string json = report::summary_json("x", r.stats);
  const size_t at = text.find("\n  cause ");
  ASSERT_NE(std::string::npos, at) << text;
  const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  char cause[16];
  char v[6][16];
  ASSERT_EQ(7, std::sscanf(line.c_str(),
                           "  cause %15[a-z]: the process also got less CPU; cpu share %15[0-9.], "
                           "baseline %15[0-9.]; system share %15[0-9.], baseline %15[0-9.]; "
                           "lines per minute %15[0-9.], baseline %15[0-9.]",
                           cause, v[0], v[1], v[2], v[3], v[4], v[5]))
      << line;
  const std::string want = std::string("\"cause\":\"") + cause + "\",\"cpu_share\":" + v[0] +
                           ",\"baseline_cpu_share\":" + v[1] + ",\"system_share\":" + v[2] +
                           ",\"baseline_system_share\":" + v[3] + ",\"lines_per_minute\":" + v[4] +
                           ",\"baseline_lines_per_minute\":" + v[5] + "}";
  EXPECT_NE(std::string::npos, json.find(want)) << want << "\n" << json;
  EXPECT_STREQ("starved", cause);
}

std::string series_value(const std::string& text, const std::string& name) {
  const size_t at = text.find("\n" + name + " ");
  if (at == std::string::npos) return "";
  const size_t v = at + name.size() + 2;
  return text.substr(v, text.find('\n', v) - v);
}

// A stream that ends slow and starved: the metrics give the slowdown's evidence and cause, the
// starvation as on, and the share of the last 300 s beside the window's.
TEST(Evidence, MetricsOfTheSlowdownThatIsOn) {
  Stream s{3600, 10, 0.998, 0.03, {{3300, 3600, 0.7, 0.5}}};
  Read r;
  read(simulate(s, 2), r);
  ASSERT_TRUE(r.stats.slowdowns.active);
  ASSERT_TRUE(r.stats.starvation_active);
  const std::string text = report::prometheus_text({{"", r.stats, {}}}, {"v", "k", "", ""});
  const report::Evidence& e = r.stats.evidence.back();
  EXPECT_NEAR(0.5, std::stod(series_value(text, "flopsmon_cpu_share_ratio")), 0.02);
  EXPECT_NEAR(0.95, std::stod(series_value(text, "flopsmon_window_cpu_share_ratio")), 0.02);
  EXPECT_EQ("1", series_value(text, "flopsmon_starvation_active"));
  EXPECT_EQ("1", series_value(text, "flopsmon_slowdown_cause{cause=\"starved\"}"));
  EXPECT_EQ("0", series_value(text, "flopsmon_slowdown_cause{cause=\"core\"}"));
  EXPECT_EQ("0", series_value(text, "flopsmon_slowdown_cause{cause=\"kernel\"}"));
  EXPECT_NEAR(e.cpu_share, std::stod(series_value(text, "flopsmon_slowdown_cpu_share_ratio")),
              1e-12);
  EXPECT_NEAR(e.baseline_cpu_share,
              std::stod(series_value(text, "flopsmon_slowdown_baseline_cpu_share_ratio")), 1e-12);
  EXPECT_NEAR(e.system_share, std::stod(series_value(text, "flopsmon_slowdown_system_share_ratio")),
              1e-12);
  EXPECT_NEAR(e.baseline_system_share,
              std::stod(series_value(text, "flopsmon_slowdown_baseline_system_share_ratio")),
              1e-12);

  // Recovered: no slowdown on, so none of its series; the starvation is over.
  Stream after = s;
  after.seconds = 4200;
  after.phases = {{3300, 3600, 0.7, 0.5}};
  Read q;
  read(simulate(after, 2), q);
  ASSERT_FALSE(q.stats.slowdowns.active);
  const std::string later = report::prometheus_text({{"", q.stats, {}}}, {"v", "k", "", ""});
  EXPECT_EQ("0", series_value(later, "flopsmon_starvation_active"));
  EXPECT_EQ(std::string::npos, later.find("flopsmon_slowdown_cause{"));
  EXPECT_EQ(std::string::npos, later.find("\nflopsmon_slowdown_cpu_share_ratio "));
  EXPECT_NEAR(0.998, std::stod(series_value(later, "flopsmon_cpu_share_ratio")), 0.01);
}

// --follow finds them within its window, with the --min-share it is given.
TEST(Evidence, TheFollowWindowFindsThemToo) {
  Stream s{3600, 10, 0.998, 0.03, {{3300, 3600, 0.7, 0.5}}};
  report::FollowWindow w(1800);
  long line = 0;
  for (const report::Record& x : simulate(s, 3)) w.push(x, ++line);
  const report::Stats st = w.figures({}, {0.8, 60});
  ASSERT_TRUE(st.slowdowns.active);
  ASSERT_EQ(st.slowdowns.events.size(), st.evidence.size());
  EXPECT_EQ(Cause::kStarved, st.evidence.back().cause);
  EXPECT_TRUE(st.starvation_active);
  EXPECT_NEAR(0.5, st.recent_cpu_share, 0.02);
  // A share of half its baseline is no starvation when the rule asks for less than 0.4.
  EXPECT_FALSE(w.figures({}, {0.4, 60}).starvation_active);
}

// Stamps count whole seconds, so a stretch's wall time may be a second too long: its share
// has fallen only when it is below the limit with that second taken off.
TEST(Evidence, AFallMustHoldAgainstTheStampsRounding) {
  struct {
    double cpu;  // seconds over the stretch's 60 s
    Cause cause;
  } cases[] = {{53.5, Cause::kCore}, {52.5, Cause::kStarved}};
  for (const auto& c : cases) {
    report::ShareSeries series;
    ClockWriter add{series};
    for (int k = 0; k <= 600; k++) add(kStart + k, 1000000000);
    const long first = add.line + 1;
    for (int k = 1; k <= 60; k++) add(kStart + 600 + k, static_cast<int64_t>(c.cpu / 60 * 1e9));
    const long last = add.line;
    for (int k = 1; k <= 600; k++) add(kStart + 660 + k, 1000000000);
    const report::Evidence e = report::slowdown_evidence(series, first, last, {}, 600);
    EXPECT_NEAR(c.cpu / 60, e.cpu_share, 1e-6);  // each line's CPU time in whole µs
    EXPECT_NEAR(1, e.baseline_cpu_share, 1e-9);
    EXPECT_EQ(c.cause, e.cause) << c.cpu;
  }
}

// The recent share covers the last 300 s of gaps, at least the newest, and stops at a restart.
TEST(Evidence, RecentShare) {
  report::ShareSeries series;
  ClockWriter add{series};
  EXPECT_LT(report::recent_share(series, 300), 0);
  for (int k = 0; k <= 600; k++) add(kStart + k, 1000000000);  // share 1 for 600 s
  for (int k = 1; k <= 200; k++) add(kStart + 600 + k, 250000000);
  // 200 s at 0.25 and 100 s at 1.
  EXPECT_DOUBLE_EQ((50.0 + 100) / 300, report::recent_share(series, 300));
  // A gap longer than the span still counts: the process got 1 ms in 1000 s.
  add(kStart + 1800, 1000000);
  EXPECT_DOUBLE_EQ(1e-6, report::recent_share(series, 300));
  // A new process: only its own gaps, though the old one's lie within the span.
  series = {};
  add.clock = 0;
  for (int k = 0; k <= 100; k++) add(kStart + k, 1000000000);
  add.clock = 0;
  add(kStart + 110, 100000000);
  add(kStart + 120, 5000000000);
  EXPECT_DOUBLE_EQ(0.5, report::recent_share(series, 300));
}

}  // namespace
