// The starvation finder on seeded simulated streams: a process whose runs take a fixed CPU time
// each, given a share of the wall clock that drops for a while, logged with whole-second
// stamps as flopsmon logs them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "record.hpp"
#include "report_helpers.hpp"
#include "slowdown.hpp"
#include "starvation.hpp"
#include "summary.hpp"

using report_test::finished;

namespace {

struct Drop {
  double from, to;  // seconds from the start
  double share;
};

struct Stream {
  double seconds;
  double rate;              // runs a second at the full share
  double share = 0.998;     // the machine's normal share
  std::vector<Drop> drops;  // the share within each
  double restart_at = -1;   // a new process from this second on
};

constexpr int64_t kStart = 1797742000;

report::Reading ns(int64_t v) {
  return {v / 1000000000, v % 1000000000};
}

// The lines of one stream; ratings are steady (within 1 %) throughout.
std::vector<report::Record> simulate(const Stream& s, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> jitter(0.9, 1.1), phase(0, 1);
  std::vector<report::Record> out;
  double t = phase(rng);      // wall seconds since the start
  int64_t clock = 100000000;  // ns, the process's CPU clock
  bool restarted = false;
  while (t < s.seconds) {
    if (s.restart_at >= 0 && t >= s.restart_at && !restarted) {
      restarted = true;
      clock = 100000000;
    }
    double share = s.share;
    for (const Drop& d : s.drops)
      if (t >= d.from && t < d.to) share = d.share;
    const auto run = static_cast<int64_t>(1e9 / s.rate * jitter(rng));
    report::Record r{};
    r[report::Field::kClockBefore] = ns(clock);
    clock += run;
    r[report::Field::kClockAfter] = ns(clock);
    r[report::Field::kUserBefore] = {0, 0};
    r[report::Field::kUserAfter] = {0, 0};
    r[report::Field::kSysBefore] = {0, 0};
    r[report::Field::kSysAfter] = {0, 0};
    t += static_cast<double>(run) / 1e9 / share;
    r.stamp = static_cast<uint32_t>(kStart + static_cast<int64_t>(std::floor(t)));
    r.rating = static_cast<int32_t>(10000000 * (1 + 0.01 * (phase(rng) - 0.5)));
    clock += 20000;  // writing the line
    out.push_back(r);
  }
  return out;
}

std::vector<report::Starvation> starvations(const std::vector<report::Record>& lines,
                                            const report::StarvationRule& rule = {}) {
  report::ShareSeries series;
  for (size_t k = 0; k < lines.size(); k++)
    series.add(lines[k], lines[k].stamp, static_cast<long>(k + 1));
  return report::find_starvations(series, rule);
}

// Whole-second stamps alone make the share of a short gap anything from 0 to far above 1;
// none of that may look like a starvation, at any rate from 5 to 20 runs a second.
TEST(Starvation, NoneOnSteadyStreams) {
  for (uint32_t seed = 1; seed <= 30; seed++) {
    const double rate = 5 + (seed * 7) % 16;
    for (double share : {0.998, 0.9, 0.6}) {
      Stream s{1800, rate, share, {}, -1};
      const auto lines = simulate(s, seed);
      // Even a threshold just under the normal share finds nothing: every interval's share is
      // off by a tenth, but a whole stretch's only by one second in its length.
      for (double min_share : {0.8, 0.99})
        EXPECT_TRUE(starvations(lines, {min_share, 60}).empty())
            << "seed " << seed << ", " << rate << " runs/s, share " << share << ", min "
            << min_share;
    }
  }
}

struct Case {
  std::string name;
  Stream stream;
  int found;                  // starvations expected: 0 or 1
  double start = 0, end = 0;  // seconds from the start, when found
  double share = 0;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class StarvationCase : public testing::TestWithParam<Case> {};

TEST_P(StarvationCase, FoundOnceWithItsTimesOrNotAtAll) {
  const Case& c = GetParam();
  for (uint32_t seed = 1; seed <= 10; seed++) {
    const auto lines = simulate(c.stream, seed);
    const auto found = starvations(lines);
    ASSERT_EQ(static_cast<size_t>(c.found), found.size()) << "seed " << seed;
    if (c.found == 0) continue;
    const report::Starvation& d = found[0];
    EXPECT_NEAR(c.start, static_cast<double>(d.start_stamp - kStart), 12) << "seed " << seed;
    EXPECT_NEAR(c.end, static_cast<double>(d.end_stamp - kStart), 12) << "seed " << seed;
    EXPECT_EQ(d.end_stamp - d.start_stamp, d.seconds);
    EXPECT_NEAR(c.share, d.cpu_share, 0.04) << "seed " << seed;
    EXPECT_NEAR(c.stream.share, d.baseline, 0.02) << "seed " << seed;
    // The lines are those of the stretch: the line before the first is at its start.
    ASSERT_GE(d.first_line, 2);
    ASSERT_LE(d.last_line, static_cast<int64_t>(lines.size()));
    EXPECT_EQ(d.start_stamp, static_cast<int64_t>(lines[d.first_line - 2].stamp));
    EXPECT_EQ(d.end_stamp, static_cast<int64_t>(lines[d.last_line - 1].stamp));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StarvationCase,
    testing::Values(
        Case{"half_for_3_minutes", {900, 10, 0.998, {{300, 480, 0.5}}}, 1, 300, 480, 0.5},
        Case{"half_at_5_runs", {900, 5, 0.998, {{300, 480, 0.5}}}, 1, 300, 480, 0.5},
        Case{"seventy_percent_for_90_s", {900, 20, 0.998, {{300, 390, 0.7}}}, 1, 300, 390, 0.7},
        Case{"from_the_start", {900, 10, 0.998, {{0, 200, 0.4}}}, 1, 0, 200, 0.4},
        Case{"to_the_end", {900, 10, 0.998, {{700, 900, 0.4}}}, 1, 700, 900, 0.4},
        Case{"runs_of_three_seconds", {1800, 0.33, 0.998, {{600, 900, 0.5}}}, 1, 600, 900, 0.5},
        // Intervals of some 50 runs wander across the threshold; the stretch stays one.
        Case{"seventy_eight_percent_at_5_runs",
             {900, 5, 0.998, {{300, 600, 0.78}}},
             1,
             300,
             600,
             0.78},
        Case{"seventy_four_percent_at_5_runs",
             {900, 5, 0.998, {{300, 600, 0.74}}},
             1,
             300,
             600,
             0.74},
        // A share that falls for good is a starvation to the end, measured against the share
        // before it, not against the input's median.
        Case{"halved_for_good", {3600, 10, 0.998, {{1800, 3600, 0.5}}}, 1, 1800, 3600, 0.5},
        Case{"vm_share_halved", {900, 10, 0.9, {{300, 480, 0.45}}}, 1, 300, 480, 0.45},
        Case{"ninety_percent_is_no_starvation", {900, 10, 0.998, {{300, 600, 0.9}}}, 0},
        Case{"shorter_than_a_minute", {900, 10, 0.998, {{300, 340, 0.3}}}, 0}),
    [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// A new process starts its CPU clock again: the pair across it is left out, and the
// stretches on either side are measured apart.
TEST(Starvation, NeverAcrossARestart) {
  Stream s{1200, 10, 0.998, {{300, 500, 0.5}}, 400};
  const auto found = starvations(simulate(s, 3));
  ASSERT_EQ(2u, found.size());
  EXPECT_LE(found[0].end_stamp, kStart + 400);
  EXPECT_GE(found[1].start_stamp, kStart + 400);
}

// A process that stopped after one line and another started ten minutes later: the pair
// across the restart is no CPU share at all, so it is no starvation.
TEST(Starvation, NoneFromThePauseBeforeARestart) {
  report::ShareSeries series;
  report::Record r{};
  r[report::Field::kClockBefore] = ns(50000000);
  r[report::Field::kClockAfter] = ns(150000000);
  series.add(r, kStart, 1);
  int64_t clock = 100000000;
  for (int k = 0; k < 6000; k++) {
    r[report::Field::kClockBefore] = ns(clock);
    clock += 100000000;
    r[report::Field::kClockAfter] = ns(clock);
    series.add(r, kStart + 600 + k / 10, k + 2);
  }
  EXPECT_TRUE(report::find_starvations(series, {}).empty());
}

// Line numbers skip where lines were rejected; the series keeps them right.
TEST(Starvation, LinesCountRejectedOnes) {
  report::ShareSeries series;
  const std::vector<long> lines{1, 2, 3, 7, 8, 20, 21, 22};
  report::Record r{};
  for (size_t k = 0; k < lines.size(); k++) {
    r[report::Field::kClockAfter] = ns(static_cast<int64_t>(k) * 1000000000);
    series.add(r, kStart + static_cast<int64_t>(k), lines[k]);
  }
  for (size_t k = 0; k < lines.size(); k++) EXPECT_EQ(lines[k], series.line(k)) << k;
}

// The share falls while the rating holds: a starvation, and no slowdown.
TEST(Starvation, ASummaryFindsItAndNoSlowdown) {
  Stream s{900, 10, 0.998, {{300, 480, 0.5}}, -1};
  report::Summary sum;
  long line = 0;
  for (const report::Record& r : simulate(s, 5)) sum.add(r, ++line);
  const report::Stats stats = finished(sum);
  EXPECT_TRUE(stats.slowdowns.events.empty());
  EXPECT_EQ(1u, report::find_starvations(sum.shares(), {}).size());
}

}  // namespace
