// The report's parser and figures: every malformed line gets its exact message, and a short
// hand-worked log gives the figures worked out by hand.
#include <gtest/gtest.h>

#include <compare>
#include <fstream>
#include <string>
#include <vector>

#include "record.hpp"
#include "report_helpers.hpp"
#include "summary.hpp"

namespace {

using report_test::finished;

const std::string kGood =
    "1797742357 - 0.8016 - 0.12015 - 0.429588 - 0.564443 - 0.437603519 - 0.576457801 - 6340647";

TEST(ReportParse, ReadsFractionsAsRawCounts) {
  report::Record r;
  std::string why;
  ASSERT_TRUE(report::parse_line(kGood.data(), kGood.size(), r, why)) << why;
  EXPECT_EQ(1797742357u, r.stamp);
  EXPECT_EQ(0, r[report::Field::kSysBefore].sec);
  EXPECT_EQ(8016, r[report::Field::kSysBefore].frac);
  // 0.012015 s: more than 0.008016 s, though it reads smaller.
  EXPECT_EQ(12015, r[report::Field::kSysAfter].frac);
  EXPECT_EQ(576457801, r[report::Field::kClockAfter].frac);
  EXPECT_EQ(6340647, r.rating);
  const std::string extremes =
      "4294967295 - 0.999999 - 0.999999 - 9.0 - 9.0 - 0.999999999 - 1.0 - -2147483648";
  ASSERT_TRUE(report::parse_line(extremes.data(), extremes.size(), r, why)) << why;
  EXPECT_EQ(4294967295u, r.stamp);
  EXPECT_EQ(INT32_MIN, r.rating);
}

TEST(ReportParse, RejectsEachMalformedLineWithItsReason) {
  const std::string big = "1 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - " + std::string(5000, '1');
  const struct {
    std::string line;
    std::string why;
  } cases[] = {
      {"", "empty line"},
      {"1 - 2 - 3", "expected 8 fields separated by \" - \", found 3"},
      {kGood + " - 5", "expected 8 fields separated by \" - \", found 9"},
      {"1797742357 -0.8016 - 0.12015 - 0.429588 - 0.564443 - 0.437603519 - 0.576457801 - 6",
       "expected 8 fields separated by \" - \", found 7"},
      {"x - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 1", "field 1 (stamp): not an unsigned integer"},
      {"-1 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 1", "field 1 (stamp): not an unsigned integer"},
      {"4294967296 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 1", "field 1 (stamp): beyond 32 bits"},
      {"1 - 0 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 1",
       "field 2 (system before): expected SECONDS.FRACTION"},
      {"1 - 0.0 - 0.a - 0.0 - 0.0 - 0.0 - 0.0 - 1",
       "field 3 (system after): expected SECONDS.FRACTION"},
      {"1 - 0.0 - 0.0 - 0.0.1 - 0.0 - 0.0 - 0.0 - 1",
       "field 4 (user before): expected SECONDS.FRACTION"},
      {"1 - 0.0 - 0.0 - 0.0 - .5 - 0.0 - 0.0 - 1",
       "field 5 (user after): expected SECONDS.FRACTION"},
      {"1 - 0.0 - 0.0 - 0.0 - 0.1000000 - 0.0 - 0.0 - 1",
       "field 5 (user after): fraction 1000000 is not below 1000000"},
      {"1 - 0.0 - 0.0 - 0.0 - 0.0 - 0.1000000000 - 2.0 - 1",
       "field 6 (clock before): fraction 1000000000 is not below 1000000000"},
      {"1 - 0.0 - 0.0 - 0.0 - 0.0 - 0.-5 - 0.0 - 1", "field 6 (clock before): negative reading"},
      {"1 - -1.0 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 1", "field 2 (system before): negative reading"},
      {"1 - -0.8016 - 0.9 - 0.0 - 0.0 - 0.0 - 0.0 - 1", "field 2 (system before): negative zero"},
      {"1 - 0.0 - 0.0 - 0.-0 - 0.0 - 0.0 - 0.0 - 1", "field 4 (user before): negative zero"},
      {"1 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - -0", "field 8 (rating): negative zero"},
      {"1 - 0.0 - 0.0 - 0.0 - 0.0000001 - 0.0 - 0.0 - 1",
       "field 5 (user after): fraction with leading zeros (not a raw count)"},
      {"1 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 0.05 - 1",
       "field 7 (clock after): fraction with leading zeros (not a raw count)"},
      {"1 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 99999999999999999999.0 - 1",
       "field 7 (clock after): number beyond 64 bits"},
      {"1 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 9223372036.999999999 - 1",
       "field 7 (clock after): number beyond 64 bits"},
      {"1 - 0.5 - 0.4 - 0.0 - 0.0 - 0.0 - 0.0 - 1",
       "field 3 (system after): after-reading below its before-reading"},
      {"1 - 0.0 - 0.0 - 2.0 - 1.999999 - 0.0 - 0.0 - 1",
       "field 5 (user after): after-reading below its before-reading"},
      {"1 - 0.0 - 0.0 - 0.0 - 0.0 - 3.5 - 3.4 - 1",
       "field 7 (clock after): after-reading below its before-reading"},
      {"1 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 1.5", "field 8 (rating): not an integer"},
      {"1 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - ", "field 8 (rating): not an integer"},
      {"1 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 2147483648", "field 8 (rating): beyond 32 bits"},
      {kGood + "\r", "carriage return in line (CRLF ending?)"},
      {kGood.substr(0, 20) + std::string(1, '\0') + kGood.substr(21), "NUL byte in line"},
      {big, "line longer than 4096 bytes"},
  };
  for (const auto& c : cases) {
    report::Record r;
    std::string why;
    EXPECT_FALSE(report::parse_line(c.line.data(), c.line.size(), r, why)) << c.line;
    EXPECT_EQ(c.why, why) << c.line;
  }
}

TEST(ReportRecord, ReadingsCompareAsTheTimesTheyCount) {
  // Set by name, as the parser sets them, so the order of the members cannot hide in the test.
  auto reading = [](int64_t sec, int64_t frac) {
    report::Reading r{};
    r.sec = sec;
    r.frac = frac;
    return r;
  };
  const struct {
    int64_t a_sec, a_frac, b_sec, b_frac;
    std::strong_ordering want;
  } cases[] = {
      {0, 12015, 0, 8016, std::strong_ordering::greater},  // reads smaller as a decimal
      {0, 999999, 1, 0, std::strong_ordering::less},
      {2, 0, 1, 999999999, std::strong_ordering::greater},
      {3, 42, 3, 42, std::strong_ordering::equal},
      {3, 41, 3, 42, std::strong_ordering::less},
  };
  for (const auto& c : cases) {
    const report::Reading a = reading(c.a_sec, c.a_frac), b = reading(c.b_sec, c.b_frac);
    EXPECT_EQ(c.want, a <=> b) << c.a_sec << "." << c.a_frac << " " << c.b_sec << "." << c.b_frac;
    EXPECT_EQ(c.want == 0, a == b);
  }
}

// Each pair's span is after minus before in the pair's own unit, across a second too.
TEST(ReportRecord, SpanOfEachPairInItsUnit) {
  using F = report::Field;
  const struct {
    std::string line;
    int64_t system, user, clock;  // µs, µs, ns
  } cases[] = {
      {kGood, 12015 - 8016, 564443 - 429588, 576457801 - 437603519},
      {"1 - 0.999999 - 1.0 - 2.999999 - 3.1 - 0.999999999 - 1.1 - 5", 1, 2, 2},
      {"1 - 5.0 - 5.0 - 0.0 - 7.0 - 0.0 - 7650000000.0 - 5", 0, 7000000, 7650000000000000000},
  };
  for (const auto& c : cases) {
    const report::Record r = report_test::parse(c.line);
    EXPECT_EQ(c.system, r.span(F::kSysBefore)) << c.line;
    EXPECT_EQ(c.user, r.span(F::kUserBefore)) << c.line;
    EXPECT_EQ(c.clock, r.span(F::kClockBefore)) << c.line;
  }
  const report::Record r = report_test::parse(kGood);
  EXPECT_EQ(564443, r.units(F::kUserAfter));
  EXPECT_EQ(576457801, r.units(F::kClockAfter));
}

TEST(ReportSummary, HandWorkedLog) {
  report::Summary sum = report_test::hand_log();
  const report::Stats s = finished(sum);
  EXPECT_EQ(1000, s.first_stamp);
  EXPECT_EQ(1100, s.last_stamp);
  EXPECT_EQ(11, s.runs);
  EXPECT_EQ(100, s.span);
  EXPECT_DOUBLE_EQ(6.6, s.lines_per_minute);
  // Sorted: 40 45 50 60 98 99 100 100 100 101 102.
  EXPECT_EQ(40, s.min);
  EXPECT_EQ(102, s.max);
  EXPECT_DOUBLE_EQ(99, s.median);
  EXPECT_DOUBLE_EQ(42.5, s.p5);
  EXPECT_DOUBLE_EQ(101.5, s.p95);
  EXPECT_DOUBLE_EQ(895.0 / 11, s.mean);
  // 3.42 is 3 s and 42 µs of user time per run.
  EXPECT_DOUBLE_EQ(3.000042, s.user);
  EXPECT_DOUBLE_EQ(0.25, s.system);
  EXPECT_DOUBLE_EQ(4.0, s.clock);
  // 5 s of CPU clock per 10 s of wall clock within the first process; the restart's pair is
  // left out.
  EXPECT_DOUBLE_EQ(0.5, s.cpu_share);
  EXPECT_EQ(1, s.restarts);
  EXPECT_EQ(0, s.unrated);
  // Eleven runs over 100 s are too short for a slowdown of the default minimum duration.
  EXPECT_TRUE(s.slowdowns.events.empty());
}

}  // namespace

namespace {

using report_test::parse;

TEST(ReportSummary, UnratedRunsAreCountedButKeptOutOfEveryFigure) {
  report::Summary sum;
  sum.add(parse("1000 - 0.0 - 0.0 - 0.0 - 0.1 - 0.0 - 0.1 - 100"), 1);
  sum.add(parse("1001 - 0.0 - 0.0 - 0.1 - 0.2 - 0.1 - 0.2 - -2147483648"), 2);
  sum.add(parse("1002 - 0.0 - 0.0 - 0.2 - 0.3 - 0.2 - 0.3 - 200"), 3);
  const report::Stats s = finished(sum);
  EXPECT_EQ(3, s.runs);
  EXPECT_EQ(1, s.unrated);
  EXPECT_EQ(100, s.min);
  EXPECT_EQ(200, s.max);
  EXPECT_EQ(150, s.mean);
  EXPECT_DOUBLE_EQ(1.0 / 3, s.cv);
  EXPECT_EQ((std::vector<int64_t>{1001}), sum.unrated());
  EXPECT_EQ(2u, sum.runs().size());
}

TEST(ReportSummary, MeansAreExactAndNeverPassTheExtremes) {
  EXPECT_EQ(2147483647.0, report::exact_mean(int64_t{2147483647} * 10000000, 10000000));
  EXPECT_EQ(-3.5, report::exact_mean(-7, 2));
  // A double sum of this many ratings of 2147483647 passes 2^53 and lands above them.
  report::Summary sum;
  const report::Record r = parse("1000 - 0.0 - 0.0 - 0.0 - 0.1 - 0.0 - 0.1 - 2147483647");
  for (int k = 0; k < 4500000; k++) sum.add(r, k + 1);
  const report::Stats s = finished(sum);
  EXPECT_EQ(2147483647.0, s.mean);
  EXPECT_EQ(0, s.cv);
}

TEST(ReportSummary, SpansOfHugeReadingsSumWithoutOverflow) {
  // Each run's CPU clock spans 7.65e9 s, 7.65e18 ns: two of them pass 2^63.
  report::Summary sum;
  sum.add(parse("1 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 7650000000.0 - 5"), 1);
  sum.add(parse("2 - 0.0 - 0.0 - 0.0 - 0.0 - 0.0 - 7650000000.0 - 5"), 2);
  const report::Stats s = finished(sum);
  EXPECT_DOUBLE_EQ(7650000000.0, s.clock);
}

TEST(ReportSummary, StampsOutOfOrderAndAcrossTheWrap) {
  // Out of order: the span runs from the earliest stamp to the latest, and the runs come out
  // in stamp order, lines of one stamp in line order.
  report::Summary sum;
  for (uint32_t t : {1010u, 1000u, 1020u, 1000u, 1005u})
    sum.add(parse(std::to_string(t) + " - 0.0 - 0.0 - 0.0 - 0.1 - 0.0 - 0.1 - 5"), t);
  report::Stats s = finished(sum);
  EXPECT_EQ(1000, s.first_stamp);
  EXPECT_EQ(1020, s.last_stamp);
  EXPECT_EQ(20, s.span);
  std::vector<int64_t> order;
  for (const report::Run& r : sum.runs()) order.push_back(r.stamp);
  EXPECT_EQ((std::vector<int64_t>{1000, 1000, 1005, 1010, 1020}), order);
  // Across 2^32 the stamps count on.
  report::Summary wrap;
  wrap.add(parse("4294967290 - 0.0 - 0.0 - 0.0 - 0.1 - 0.0 - 0.1 - 5"), 1);
  wrap.add(parse("4 - 0.0 - 0.0 - 0.1 - 0.2 - 0.1 - 0.2 - 5"), 2);
  s = finished(wrap);
  EXPECT_EQ(4294967290, s.first_stamp);
  EXPECT_EQ(4294967300, s.last_stamp);
  EXPECT_EQ(10, s.span);
}

TEST(ReportSummary, CpuShareLeavesOutPairsWithTheClockSetBack) {
  report::Summary sum;
  sum.add(parse("1000 - 0.0 - 0.0 - 0.0 - 0.1 - 1.0 - 2.0 - 5"), 1);
  sum.add(parse("1010 - 0.0 - 0.0 - 0.1 - 0.2 - 2.0 - 7.0 - 5"), 2);   // 5 s over 10 s
  sum.add(parse("990 - 0.0 - 0.0 - 0.2 - 0.3 - 7.0 - 9.0 - 5"), 3);    // clock set back
  sum.add(parse("1000 - 0.0 - 0.0 - 0.3 - 0.4 - 9.0 - 14.0 - 5"), 4);  // 5 s over 10 s
  const report::Stats st = finished(sum);
  EXPECT_DOUBLE_EQ(0.5, st.cpu_share);
  // Every run here is misbooked (1 us of user time a run); their stamps are still re-based
  // across the step back: the two lines before it move back by its 22 s.
  EXPECT_EQ(4, st.misbooked);
  ASSERT_EQ(1u, st.clock_steps.size());
  EXPECT_EQ(-22, st.clock_steps[0].seconds);
  EXPECT_EQ(978, st.first_stamp);
  EXPECT_EQ(22, st.span);
}

// Every kind of run before a clock step moves by it: with the earliest run rated, unrated or
// misbooked, the first stamp and the span are those of the re-based timeline.
TEST(ReportSummary, EveryKindOfRunMovesAtAClockStep) {
  struct Case {
    const char* name;
    int64_t user_us;  // of the first run, out of its 100 ms of CPU clock
    int32_t rating;
  };
  for (const Case& c : {Case{"rated", 100000, 7}, Case{"unrated", 100000, report::kUnrated},
                        Case{"misbooked", 1, 7}}) {
    SCOPED_TRACE(c.name);
    report::Summary sum;
    // Six runs of 100 ms each; the clock jumps forward by a day and more after the third.
    const int64_t stamps[] = {1000, 1001, 1002, 101003, 101004, 101005};
    int64_t user = 0;
    for (int k = 0; k < 6; k++) {
      const int64_t u = k == 0 ? c.user_us : 100000;
      const std::string line =
          std::to_string(stamps[k]) + " - 0.0 - 0.0 - 0." + std::to_string(user) + " - 0." +
          std::to_string(user + u) + " - 0." + std::to_string(k * 100000000LL) + " - 0." +
          std::to_string((k + 1) * 100000000LL) + " - " + std::to_string(k == 0 ? c.rating : 7);
      user += u;
      sum.add(parse(line), k + 1);
    }
    const report::Stats st = finished(sum);
    ASSERT_EQ(1u, st.clock_steps.size());
    EXPECT_EQ(100001, st.clock_steps[0].seconds);
    EXPECT_EQ(101001, st.first_stamp);
    EXPECT_EQ(101005, st.last_stamp);
    EXPECT_EQ(4, st.span);
  }
}

// Restarts and clock steps are listed on the runs' timeline too: a restart and a step before
// a later step move by it, as the runs around them do.
TEST(ReportSummary, RestartsAndStepsMoveWithTheRuns) {
  struct Line {
    int64_t stamp;
    int clock;  // tenths of a second of CPU clock before the run
  };
  // A process of two lines, a new one, then two steps forward within it.
  const Line lines[] = {{1000, 1},   {1001, 2},   {1002, 0},  {1003, 1},
                        {101004, 2}, {101005, 3}, {301007, 4}};
  report::Summary sum;
  long no = 0;
  for (const Line& l : lines) {
    auto at = [&](int tenths, int64_t per_tenth) {
      return "0." + std::to_string(tenths * per_tenth);
    };
    const std::string user = at(l.clock, 100000) + " - " + at(l.clock + 1, 100000);
    const std::string clock = at(l.clock, 100000000) + " - " + at(l.clock + 1, 100000000);
    sum.add(parse(std::to_string(l.stamp) + " - 0.0 - 0.0 - " + user + " - " + clock + " - 7"),
            ++no);
  }
  const report::Stats st = finished(sum);
  ASSERT_EQ(1u, st.restart_lines.size());
  ASSERT_EQ(2u, st.clock_steps.size());
  EXPECT_EQ(100001, st.clock_steps[0].seconds);
  EXPECT_EQ(200002, st.clock_steps[1].seconds);
  EXPECT_EQ(3, st.restart_lines[0].line);
  EXPECT_EQ(1002 + 100001 + 200002, st.restart_lines[0].stamp);
  EXPECT_EQ(101004 + 200002, st.clock_steps[0].stamp);
  EXPECT_EQ(301007, st.clock_steps[1].stamp);
  EXPECT_EQ(1000 + 100001 + 200002, st.first_stamp);
}

}  // namespace

namespace {

// The first 198 lines of a real log, an hour of an AMD EPYC (Zen 3) under KVM: 12 to 18 runs
// per stamp, as flopsmon writes them at 0.05-0.25 s a run.
report::Summary real_log() {
  std::ifstream in(FIXTURES "/zen3-vm-14s.log");
  EXPECT_TRUE(in);
  report::Summary sum;
  std::string line;
  long no = 0;
  while (std::getline(in, line)) sum.add(report_test::parse(line), ++no);
  return sum;
}

TEST(ReportSummary, RealLogWithManyRunsPerStamp) {
  report::Summary sum = real_log();
  const report::Stats s = finished(sum);
  EXPECT_EQ(198, s.runs);
  EXPECT_EQ(1797775148, s.first_stamp);
  EXPECT_EQ(1797775161, s.last_stamp);
  EXPECT_EQ(13, s.span);
  EXPECT_DOUBLE_EQ(198 / (13 / 60.0), s.lines_per_minute);
  EXPECT_EQ(0, s.restarts);
  // One process, so the CPU clock of every pair of runs adds up to the span of its after-
  // readings, first line to last: 0.80964082 (0.080964082 s) to 13.967825314, over 13 s of
  // stamps. Most pairs share a stamp; leaving those out would give about 0.07.
  EXPECT_DOUBLE_EQ((13.967825314 - 0.080964082) / 13, s.cpu_share);
  EXPECT_EQ(8192744, s.min);
  EXPECT_EQ(16280981, s.max);
  EXPECT_DOUBLE_EQ(9954582.5, s.median);
  EXPECT_DOUBLE_EQ(2191700653.0 / 198, s.mean);
  // Sums of the spans of fields 5-4, 3-2 and 7-6, in µs, µs and ns.
  EXPECT_DOUBLE_EQ(13470397 / 1e6 / 198, s.user);
  EXPECT_DOUBLE_EQ(488043 / 1e6 / 198, s.system);
  EXPECT_DOUBLE_EQ(13958416400 / 1e9 / 198, s.clock);
  // Runs of one stamp keep their line order.
  ASSERT_EQ(198u, sum.runs().size());
  for (size_t k = 0; k < sum.runs().size(); k++)
    EXPECT_EQ(static_cast<long>(k + 1), sum.runs()[k].line);
}

}  // namespace
