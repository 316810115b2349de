// The starvation finder on seeded simulated streams: a process whose runs take a fixed CPU time
// each, given a share of the wall clock that drops for a while, logged with whole-second
// stamps as flopsmon logs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "events.hpp"
#include "log_builder.hpp"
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

using report_test::ClockWriter;
using report_test::kStart;
using report_test::ns;
using report_test::simulate;
using report_test::Stream;

// A steady stream whose share falls within each drop; its runs are all user time.
Stream starving(double seconds, double rate, double share, std::vector<Drop> drops,
                double restart_at = -1, double jump_at = -1, int64_t jump = 0) {
  Stream s{seconds, rate, share, 0, {}, restart_at, jump_at, jump};
  for (const Drop& d : drops) s.phases.push_back({d.from, d.to, 1, d.share, 0});
  return s;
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
      const Stream s = starving(1800, rate, share, {}, -1);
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
        Case{"half_for_3_minutes", starving(900, 10, 0.998, {{300, 480, 0.5}}), 1, 300, 480, 0.5},
        Case{"half_at_5_runs", starving(900, 5, 0.998, {{300, 480, 0.5}}), 1, 300, 480, 0.5},
        Case{"seventy_percent_for_90_s", starving(900, 20, 0.998, {{300, 390, 0.7}}), 1, 300, 390,
             0.7},
        Case{"from_the_start", starving(900, 10, 0.998, {{0, 200, 0.4}}), 1, 0, 200, 0.4},
        Case{"to_the_end", starving(900, 10, 0.998, {{700, 900, 0.4}}), 1, 700, 900, 0.4},
        Case{"runs_of_three_seconds", starving(1800, 0.33, 0.998, {{600, 900, 0.5}}), 1, 600, 900,
             0.5},
        // Intervals of some 50 runs wander across the threshold; the stretch stays one.
        Case{"seventy_eight_percent_at_5_runs", starving(900, 5, 0.998, {{300, 600, 0.78}}), 1, 300,
             600, 0.78},
        Case{"seventy_four_percent_at_5_runs", starving(900, 5, 0.998, {{300, 600, 0.74}}), 1, 300,
             600, 0.74},
        // A share that falls for good is a starvation to the end, measured against the share
        // before it, not against the input's median.
        Case{"halved_for_good", starving(3600, 10, 0.998, {{1800, 3600, 0.5}}), 1, 1800, 3600, 0.5},
        Case{"vm_share_halved", starving(900, 10, 0.9, {{300, 480, 0.45}}), 1, 300, 480, 0.45},
        Case{"ninety_percent_is_no_starvation", starving(900, 10, 0.998, {{300, 600, 0.9}}), 0},
        Case{"shorter_than_a_minute", starving(900, 10, 0.998, {{300, 340, 0.3}}), 0}),
    [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// One line a second from kStart on, the CPU clock advancing cpu_us[j - 1] from line j - 1 to
// line j, so each case sets every interval's share.
report::ShareSeries per_second(const std::vector<int64_t>& cpu_us) {
  report::ShareSeries series;
  ClockWriter add{series, 0, 100000000};
  add(kStart, 0);
  for (size_t j = 1; j <= cpu_us.size(); j++)
    add(kStart + static_cast<int64_t>(j), cpu_us[j - 1] * 1000);
  return series;
}

// A stretch of `seconds` by its stamps, at the full share on either side, whose CPU time gives
// `of_limit` times the threshold over one second less: the shortest time that can have passed
// between whole-second stamps that far apart. By its stamps it is below the threshold in every
// case; only one still below it over the shortest time is a starvation.
struct MarginCase {
  std::string name;
  int seconds;
  double min_share;
  double of_limit;
  bool found;
};

void PrintTo(const MarginCase& c, std::ostream* os) {
  *os << c.name;
}

class StarvationMargin : public testing::TestWithParam<MarginCase> {};

TEST_P(StarvationMargin, OnlyBelowWithTheRoundingSecondTakenOff) {
  const MarginCase& c = GetParam();
  constexpr int kFrom = 300, kAfter = 300;  // seconds, a multiple of every interval used
  const double limit = c.min_share;         // the normal share is 1
  const auto cpu = static_cast<int64_t>(std::llround(c.of_limit * limit * (c.seconds - 1) * 1e6));
  ASSERT_LT(static_cast<double>(cpu) / 1e6 / c.seconds, limit) << "not below by its stamps";
  std::vector<int64_t> cpu_us(kFrom, 1000000);
  for (int j = 0; j < c.seconds; j++)
    cpu_us.push_back(cpu / c.seconds + (j < cpu % c.seconds ? 1 : 0));
  cpu_us.insert(cpu_us.end(), kAfter, 1000000);
  const auto found = report::find_starvations(per_second(cpu_us), {c.min_share, 60});
  ASSERT_EQ(c.found ? 1u : 0u, found.size());
  if (!c.found) return;
  EXPECT_EQ(kStart + kFrom, found[0].start_stamp);
  EXPECT_EQ(kStart + kFrom + c.seconds, found[0].end_stamp);
  EXPECT_EQ(c.seconds, found[0].seconds);
  EXPECT_NEAR(static_cast<double>(cpu) / 1e6 / c.seconds, found[0].cpu_share, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Rounding, StarvationMargin,
    testing::Values(MarginCase{"one_minute_within_the_rounding", 60, 0.8, 1.01, false},
                    MarginCase{"one_minute_beyond_it", 60, 0.8, 0.99, true},
                    MarginCase{"two_minutes_within_the_rounding", 120, 0.8, 1.005, false},
                    MarginCase{"two_minutes_beyond_it", 120, 0.8, 0.995, true},
                    MarginCase{"at_half_within_the_rounding", 60, 0.5, 1.01, false},
                    MarginCase{"at_half_beyond_it", 60, 0.5, 0.98, true}),
    [](const testing::TestParamInfo<MarginCase>& i) { return i.param.name; });

// The share is taken over intervals of a sixth of the minimum duration but never under 5 s,
// and a starvation is made of whole intervals, so its ends show their length. One line a
// second, the share down to 0.1 over the seconds (106, 183] from the first stamp: an interval
// is below 0.8 when more than two ninths of it lie in the drop, which puts the ends, worked out
// by hand, at 105 and 185 for intervals of 5 s, 102 and 186 for 6 s, 100 and 190 for 10 s
// (and 104 and 184 for 4 s, the drop's own ends for 1 s).
struct IntervalCase {
  std::string name;
  double min_seconds;
  int64_t start, end;  // seconds from the first stamp
};

void PrintTo(const IntervalCase& c, std::ostream* os) {
  *os << c.name;
}

class StarvationInterval : public testing::TestWithParam<IntervalCase> {};

TEST_P(StarvationInterval, EndsOnTheIntervals) {
  const IntervalCase& c = GetParam();
  std::vector<int64_t> cpu_us(400, 1000000);
  for (int j = 106; j < 183; j++) cpu_us[j] = 100000;  // the second (j, j + 1]
  const auto found = report::find_starvations(per_second(cpu_us), {0.8, c.min_seconds});
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(c.start, found[0].start_stamp - kStart);
  EXPECT_EQ(c.end, found[0].end_stamp - kStart);
}

INSTANTIATE_TEST_SUITE_P(Lengths, StarvationInterval,
                         testing::Values(IntervalCase{"min_6_s_at_the_5_s_floor", 6, 105, 185},
                                         IntervalCase{"min_12_s_at_the_floor", 12, 105, 185},
                                         IntervalCase{"min_24_s_at_the_floor", 24, 105, 185},
                                         IntervalCase{"min_29_s_at_the_floor", 29, 105, 185},
                                         IntervalCase{"min_30_s_a_sixth_is_5_s", 30, 105, 185},
                                         IntervalCase{"min_36_s_a_sixth_is_6_s", 36, 102, 186},
                                         IntervalCase{"min_60_s_a_sixth_is_10_s", 60, 100, 190}),
                         [](const testing::TestParamInfo<IntervalCase>& i) {
                           return i.param.name;
                         });

// A new process starts its CPU clock again: the pair across it is left out, and the
// stretches on either side are measured apart.
TEST(Starvation, NeverAcrossARestart) {
  const Stream s = starving(1200, 10, 0.998, {{300, 500, 0.5}}, 400);
  const auto found = starvations(simulate(s, 3));
  ASSERT_EQ(2u, found.size());
  EXPECT_LE(found[0].end_stamp, kStart + 400);
  EXPECT_GE(found[1].start_stamp, kStart + 400);
}

// A process that stopped after one line and another started ten minutes later: the pair
// across the restart is no CPU share at all, so it is no starvation.
TEST(Starvation, NoneFromThePauseBeforeARestart) {
  report::ShareSeries series;
  ClockWriter add{series, 0, 50000000};
  add(kStart, 100000000);
  add.clock = 100000000;
  for (int k = 0; k < 6000; k++) add(kStart + 600 + k / 10, 100000000);
  EXPECT_TRUE(report::find_starvations(series, {}).empty());
}

// A wall clock set within one process: the pair across a step (back, or forward by over an hour
// beyond the CPU time) counts in no share, and the lines before it move by the step, as the
// runs do, so starvations on either side lie on the runs' timeline. A pause within the hour is
// the process kept waiting, and is one.
struct StepCase {
  std::string name;
  int64_t jump;        // seconds, at second 600 of the stream
  bool step;           // a clock step, not a pause
  size_t starvations;  // those at 300-480 and 800-980, and the pause when it counts
};

void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.name;
}

class StarvationStep : public testing::TestWithParam<StepCase> {};

TEST_P(StarvationStep, OnTheRunsTimelineAndNoShareAcrossTheStep) {
  const StepCase& c = GetParam();
  const Stream s = starving(1200, 10, 0.998, {{300, 480, 0.5}, {800, 980, 0.5}}, -1, 600, c.jump);
  const auto lines = simulate(s, 7);
  report::Summary sum;
  long line = 0;
  for (const report::Record& r : lines) sum.add(r, ++line);
  report::Stats stats = sum.finish();
  ASSERT_EQ(c.step ? 1u : 0u, stats.clock_steps.size());
  report::add_evidence(stats, sum.shares(), {}, {});
  ASSERT_EQ(c.starvations, stats.starvations.size());
  // On the runs' timeline: the stamps of the line before the first and of the last.
  std::vector<int64_t> stamp_of(lines.size() + 1);
  for (const report::Run& r : sum.runs()) stamp_of[static_cast<size_t>(r.line)] = r.stamp;
  for (const report::Starvation& d : stats.starvations) {
    ASSERT_GE(d.first_line, 2);
    EXPECT_EQ(stamp_of[static_cast<size_t>(d.first_line - 1)], d.start_stamp) << d.first_line;
    EXPECT_EQ(stamp_of[static_cast<size_t>(d.last_line)], d.end_stamp) << d.last_line;
  }
  // Before the jump the stamps move by a step and stay at a pause; after it they are the
  // clock's own.
  const report::Starvation& before = stats.starvations.front();
  const report::Starvation& after = stats.starvations.back();
  const int64_t moved = c.step ? c.jump : 0;
  EXPECT_NEAR(300, static_cast<double>(before.start_stamp - kStart - moved), 12);
  EXPECT_NEAR(480, static_cast<double>(before.end_stamp - kStart - moved), 12);
  EXPECT_NEAR(800, static_cast<double>(after.start_stamp - kStart - c.jump), 12);
  EXPECT_NEAR(980, static_cast<double>(after.end_stamp - kStart - c.jump), 12);
  // The pair across the jump: no share at a step, the CPU time over the pause at a pause.
  const report::ShareSeries& series = sum.shares();
  auto stamp = [&](size_t k) { return static_cast<int64_t>(lines[k].stamp); };
  size_t at = 1;
  while (at < lines.size() && std::llabs(stamp(at) - stamp(at - 1)) < 10) at++;
  ASSERT_LT(at, lines.size());
  EXPECT_EQ(c.step, series[at].cpu_us == report::kNoShare);
}

INSTANTIATE_TEST_SUITE_P(Streams, StarvationStep,
                         testing::Values(StepCase{"set_back_2000_s", -2000, true, 2},
                                         StepCase{"set_forward_2_h", 7200, true, 2},
                                         StepCase{"set_forward_just_over_an_hour", 3602, true, 2},
                                         StepCase{"pause_of_50_minutes", 3000, false, 3}),
                         [](const testing::TestParamInfo<StepCase>& i) { return i.param.name; });

// A sample keeps its wall seconds and its run's system time exactly, also those too large for
// its 8 bytes (kept apart): a long pause, a new process whose stamps lie earlier, seconds of
// system time in one run.
TEST(Starvation, SamplesKeepEveryGapAndSystemTime) {
  const struct {
    int64_t wall;       // seconds since the line before
    int64_t cpu_ms;     // CPU clock since the line before's after-reading
    int64_t system_us;  // the run's system time
    bool restart;
  } cases[] = {
      {0, 100, 0, false},
      {1, 900, 2500, false},
      {4094, 4000000, 1048575, false},  // the largest that fit
      {4095, 4000000, 1048575, false},  // apart for its wall: packed, it would read as apart
      {1, 900, 1048576, false},         // apart for its system time
      {5000, 2000000, 17, false},
      {-300, 50, 3000000, true},
      {2, 100, 4294967295, false},
      {7, 7000, 0, false},
  };
  report::ShareSeries series;
  report::Record r{};
  int64_t stamp = kStart, clock = 1000000000;
  r[report::Field::kClockBefore] = ns(clock - 100000000);
  r[report::Field::kClockAfter] = ns(clock);
  series.add(r, stamp, 1);
  long line = 1;
  for (const auto& c : cases) {
    if (c.restart) clock = 0;
    r[report::Field::kClockBefore] = ns(clock + 1);
    clock += c.cpu_ms * 1000000;
    r[report::Field::kClockAfter] = ns(clock);
    r[report::Field::kSysBefore] = {1, 0};
    r[report::Field::kSysAfter] = {1 + c.system_us / 1000000, c.system_us % 1000000};
    stamp += c.wall;
    series.add(r, stamp, ++line);
  }
  ASSERT_EQ(std::size(cases) + 1, series.size());
  for (size_t k = 0; k < std::size(cases); k++) {
    const auto& c = cases[k];
    EXPECT_EQ(c.wall, series[k + 1].wall) << k;
    EXPECT_EQ(c.restart ? report::kNoShare : static_cast<uint32_t>(c.cpu_ms * 1000),
              series[k + 1].cpu_us)
        << k;
    EXPECT_EQ(static_cast<uint32_t>(c.system_us), series.system_us(k + 1)) << k;
  }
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

// Whether a starvation is on, as --follow asks after every line: once one that reaches the end
// is found, it stays on at every later line while the share stays down, though the last
// interval is still open (its lines may all share one stamp, or its share over a second or two
// be mostly rounding); after the share comes back it is off within little more than one
// interval, and after a restart at once.
struct OnCase {
  std::string name;
  Stream stream;
  double on_from, on_to;    // seconds from the start: on at every line within,
  double off_from, off_to;  // off at every line within
};

void PrintTo(const OnCase& c, std::ostream* os) {
  *os << c.name;
}

class StarvationOn : public testing::TestWithParam<OnCase> {};

TEST_P(StarvationOn, AtEveryLineWhileTheShareIsDown) {
  const OnCase& c = GetParam();
  for (uint32_t seed = 1; seed <= 3; seed++) {
    const auto lines = simulate(c.stream, seed);
    report::ShareSeries series;
    int off = 0, on = 0, late = 0;
    for (size_t k = 0; k < lines.size(); k++) {
      series.add(lines[k], lines[k].stamp, static_cast<long>(k + 1));
      const double t = static_cast<double>(lines[k].stamp - kStart);
      const bool want_on = t >= c.on_from && t <= c.on_to;
      if (!want_on && !(t >= c.off_from && t <= c.off_to)) continue;
      report::Stats stats;
      report::add_evidence(stats, series, {}, {});
      if (want_on)
        off += stats.starvation_active ? 0 : 1, on++;
      else
        late += stats.starvation_active ? 1 : 0;
    }
    EXPECT_EQ(0, off) << "off at " << off << " of " << on << " lines, seed " << seed;
    EXPECT_EQ(0, late) << "still on at " << late << " lines, seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Follow, StarvationOn,
    testing::Values(
        OnCase{"half_to_the_end", starving(600, 10, 0.998, {{300, 600, 0.5}}), 400, 600, 0, 0},
        OnCase{"half_at_20_runs", starving(600, 20, 0.998, {{300, 600, 0.5}}), 400, 600, 0, 0},
        OnCase{"quarter_at_5_runs", starving(600, 5, 0.998, {{300, 600, 0.25}}), 400, 600, 0, 0},
        OnCase{"half_then_back", starving(700, 10, 0.998, {{300, 500, 0.5}}), 400, 495, 525, 700},
        // The new process is starved too, but not yet for a minute.
        OnCase{"half_across_a_restart", starving(700, 10, 0.998, {{300, 700, 0.5}}, 500), 400, 495,
               501, 550}),
    [](const testing::TestParamInfo<OnCase>& i) { return i.param.name; });

// The share falls while the rating holds: a starvation, and no slowdown.
TEST(Starvation, ASummaryFindsItAndNoSlowdown) {
  const Stream s = starving(900, 10, 0.998, {{300, 480, 0.5}}, -1);
  report::Summary sum;
  long line = 0;
  for (const report::Record& r : simulate(s, 5)) sum.add(r, ++line);
  const report::Stats stats = finished(sum);
  EXPECT_TRUE(stats.slowdowns.events.empty());
  EXPECT_EQ(1u, report::find_starvations(sum.shares(), {}).size());
}

// The sampled mode: a minute of runs every 10 minutes, each sample a new process. The gaps
// between samples lie across restarts, so they count in no share: full share, no starvation,
// a restart per sample. The same gaps inside one process (a monitor stopped and continued)
// are the process kept waiting, and are starvations.
TEST(Starvation, SampledStreamsGapsAreNoneWhenEachSampleIsANewProcess) {
  for (bool restart : {true, false}) {
    report::Summary sum;
    long line = 0;
    int64_t clock = 100000000;
    for (int sample = 0; sample < 6; sample++) {
      const Stream s = starving(60, 10, 0.998, {});
      for (report::Record r : simulate(s, 40 + sample)) {
        if (!restart) {  // the clock runs on from the sample before
          const int64_t before =
              r[report::Field::kClockBefore].sec * 1000000000 + r[report::Field::kClockBefore].frac;
          const int64_t after =
              r[report::Field::kClockAfter].sec * 1000000000 + r[report::Field::kClockAfter].frac;
          r[report::Field::kClockBefore] = ns(clock + before);
          r[report::Field::kClockAfter] = ns(clock + after);
          r[report::Field::kUserBefore] = {(clock + before) / 1000000000,
                                           (clock + before) % 1000000000 / 1000};
          r[report::Field::kUserAfter] = {(clock + after) / 1000000000,
                                          (clock + after) % 1000000000 / 1000};
        }
        r.stamp += static_cast<uint32_t>(600 * sample);
        sum.add(r, ++line);
      }
      if (!restart) clock += 61000000000;
    }
    report::Stats stats = sum.finish();
    report::find_events(stats, sum, {}, {});
    SCOPED_TRACE(restart);
    EXPECT_EQ(restart ? 5 : 0, stats.restarts);
    EXPECT_EQ(restart ? 0u : 5u, stats.starvations.size());
    if (restart) {
      EXPECT_FALSE(stats.starvation_active);
      EXPECT_GT(stats.cpu_share, 0.95);
      EXPECT_GT(stats.recent_cpu_share, 0.95);
    }
    EXPECT_TRUE(stats.slowdowns.events.empty());
  }
}

}  // namespace
