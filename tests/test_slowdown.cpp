// The slowdown detector on seeded generated logs, 30 seeds of each kind: logs with known events
// and logs with none (steady noise of several spreads and shapes, lone outliers, short bursts,
// drift, warm-up, fast and slow phases of a few seconds, a sparse log). Each kind prints one row
// of the table the README quotes: events found, missed and false, boundary and ratio errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "slowdown.hpp"

namespace {

constexpr int kSeeds = 30;
constexpr double kLevel = 20e6;  // kflops

struct Event {
  double start, length, depth;  // seconds from the log's start, seconds, share lost
};

// A level that holds from here to the next change or the end: told as a level change, no
// slowdown; ratio is the level after over the level before.
struct Change {
  double at, ratio;
  bool restart;
};

struct Log {
  std::string name;
  double hours;
  double runs_per_second;
  double cv;
  std::vector<Event> events = {};  // those the detector must find
  std::vector<Event> noise = {};   // level changes it must not report
  double drift = 0;                // relative amplitude of a slow sine over the log
  double outliers = 0;             // share of runs replaced by a far-off rating
  double tails = 0;                // share of runs 3 standard deviations out, either way
  double phase_slow = 0;         // when above 0: phases of 1-10 s alternate, the slow at this level
  double decline = 0;            // share lost linearly over the whole log
  bool normal_last_run = false;  // one run at the normal level ends the log
  report::SlowdownRule rule{};
  double boundary = 60;  // seconds the start and end may be off
  double ratio = 0.05;   // how far the ratio may be off
  bool check_ratio = true;
  double phase_longest = 10;          // seconds the longest phase lasts (the shortest 1)
  bool rate_follows_level = false;    // work per run is fixed: a slower level, fewer runs a second
  double swing = 0;                   // minute-scale swings of the level, peak to peak
  std::vector<Change> changes = {};   // level changes it must report, each beside a step in `noise`
  std::vector<double> restarts = {};  // seconds at which a new process begins
  int seeds = kSeeds;
  double min_found = 1;  // share of the events that must be found (below 1: see the row)
};

void PrintTo(const Log& log, std::ostream* os) {
  *os << log.name;
}

struct Generated {
  report::Runs runs;
  std::vector<int64_t> restarts;  // the first line of each new process
};

// Stamps count whole seconds, so the runs of one second share a stamp, as in a real log.
Generated generate(const Log& log, unsigned seed) {
  std::mt19937_64 rng(seed * 7919 + 17);
  std::normal_distribution<double> noise(0, log.cv);
  std::uniform_real_distribution<double> uni(0, 1);
  Generated out;
  report::Runs& runs = out.runs;
  const double length = log.hours * 3600;
  const double step = 1 / log.runs_per_second;
  double phase_end = 0, phase_level = 1;
  bool fast = true;
  // Swings: straight lines between levels drawn at random every half minute.
  double swing_from = 1, swing_to = 1, swing_at = -30;
  size_t restart = 0;
  int64_t line = 0;
  for (double t = 0; t < length;) {
    double level = 1 + log.drift * std::sin(2 * M_PI * t / length);
    level *= 1 - log.decline * t / length;
    for (const auto* list : {&log.events, &log.noise})
      for (const Event& e : *list)
        if (t >= e.start && t < e.start + e.length) level *= 1 - e.depth;
    if (log.phase_slow > 0) {
      while (t >= phase_end) {
        fast = !fast;
        phase_level = fast ? 1 : log.phase_slow;
        phase_end += 1 + (log.phase_longest - 1) * uni(rng);
      }
      level *= phase_level;
    }
    if (log.swing > 0) {
      while (t >= swing_at + 30) {
        swing_at += 30;
        swing_from = swing_to;
        swing_to = 1 - log.swing * uni(rng);
      }
      level *= swing_from + (swing_to - swing_from) * (t - swing_at) / 30;
    }
    double r = kLevel * level * (1 + noise(rng));
    if (uni(rng) < log.outliers) r = uni(rng) < 0.5 ? r * 0.2 : r * 1.8;
    if (uni(rng) < log.tails) r = kLevel * level * (1 + (uni(rng) < 0.5 ? -3 : 3) * log.cv);
    if (restart < log.restarts.size() && t >= log.restarts[restart]) {
      restart++;
      out.restarts.push_back(line + 1);
    }
    runs.push_back(
        {1797000000 + static_cast<int64_t>(t), ++line, static_cast<int32_t>(std::max(1.0, r))});
    t += log.rate_follows_level ? step / level : step;
  }
  if (log.normal_last_run)
    runs.push_back({runs.back().stamp + 1, ++line, static_cast<int32_t>(kLevel)});
  return out;
}

struct Row {
  int events = 0, found = 0, missed = 0, extra = 0, active_wrong = 0;
  double start_err = 0, end_err = 0, ratio_err = 0;  // the largest over every seed
};

class Detector : public ::testing::TestWithParam<Log> {};

TEST_P(Detector, FindsEachEventOnceAndNothingElse) {
  const Log& log = GetParam();
  Row row;
  for (int seed = 1; seed <= log.seeds; seed++) {
    const Generated g = generate(log, static_cast<unsigned>(seed));
    const report::Runs& runs = g.runs;
    const report::Slowdowns found = report::find_slowdowns(runs, log.rule, g.restarts);
    const double t0 = static_cast<double>(runs.front().stamp);
    const double t1 = static_cast<double>(runs.back().stamp) - t0;
    std::vector<char> matched(found.events.size(), 0);
    for (const Event& want : log.events) {
      row.events++;
      const double end = std::min(want.start + want.length, t1);
      bool hit = false;
      for (size_t k = 0; k < found.events.size() && !hit; k++) {
        const report::Slowdown& got = found.events[k];
        const double s = static_cast<double>(got.start_stamp) - t0;
        const double e = static_cast<double>(got.end_stamp) - t0;
        if (matched[k] || e < want.start || s > end) continue;
        matched[k] = hit = true;
        row.start_err = std::max(row.start_err, std::fabs(s - want.start));
        row.end_err = std::max(row.end_err, std::fabs(e - end));
        if (log.check_ratio)
          row.ratio_err = std::max(row.ratio_err, std::fabs(got.ratio - (1 - want.depth)));
        EXPECT_NEAR(got.level / got.baseline, got.ratio, 1e-12);
        EXPECT_GE(got.significance, report::kMinSignificance);
        EXPECT_GE(static_cast<double>(got.seconds()), log.rule.min_seconds);
      }
      row.found += hit;
      row.missed += !hit;
    }
    row.extra += static_cast<int>(std::count(matched.begin(), matched.end(), 0));
    // Level changes count as events of the row: found within the boundary of their step, at a
    // restart when the step is one.
    std::vector<char> changed(found.level_changes.size(), 0);
    for (const Change& want : log.changes) {
      row.events++;
      bool hit = false;
      for (size_t k = 0; k < found.level_changes.size() && !hit; k++) {
        const report::LevelChange& got = found.level_changes[k];
        const double at = static_cast<double>(got.stamp) - t0;
        if (changed[k] || std::fabs(at - want.at) > log.boundary || got.at_restart != want.restart)
          continue;
        changed[k] = hit = true;
        row.start_err = std::max(row.start_err, std::fabs(at - want.at));
        row.ratio_err = std::max(row.ratio_err, std::fabs(got.ratio - want.ratio));
      }
      row.found += hit;
      row.missed += !hit;
    }
    row.extra += static_cast<int>(std::count(changed.begin(), changed.end(), 0));
    const bool ends_slow =
        !log.events.empty() && log.events.back().start + log.events.back().length >= t1;
    row.active_wrong += ends_slow != found.active;
    // A near miss is a candidate the test rejected: never one of the events.
    for (const report::Slowdown& m : found.near_misses) {
      EXPECT_LT(m.significance, report::kMinSignificance);
      EXPECT_GE(m.significance, report::kNearSignificance);
      EXPECT_LE(m.ratio, 1 - log.rule.min_drop);
    }
  }
  std::printf("| %s | %d | %d | %d | %d | %.0f | %.0f | %.3f |\n", log.name.c_str(), row.events,
              row.found, row.missed, row.extra, row.start_err, row.end_err, row.ratio_err);
  EXPECT_GE(row.found, log.min_found * row.events);
  if (log.min_found == 1) {
    EXPECT_EQ(0, row.missed);
  }
  EXPECT_EQ(0, row.extra);
  EXPECT_EQ(0, row.active_wrong);
  EXPECT_LE(row.start_err, log.boundary);
  EXPECT_LE(row.end_err, log.boundary);
  EXPECT_LE(row.ratio_err, log.ratio);
}

report::SlowdownRule lasting(double seconds) {
  return {0.10, seconds, 0};
}

Log with(Log log, report::SlowdownRule rule, double boundary = 60) {
  log.rule = rule;
  log.boundary = boundary;
  return log;
}

Log sparse(Log log) {
  log.boundary = 30 * 60;  // 30 runs
  return log;
}

Log tailed(Log log, double tails, double ratio) {
  log.tails = tails;
  log.ratio = ratio;
  return log;
}

Log phases(Log log, double slow) {
  log.phase_slow = slow;
  return log;
}

Log ending_normal(Log log) {
  log.normal_last_run = true;
  return log;
}

// Where a decline crosses the minimum drop is as vague as the noise makes it: the start is
// checked loosely, the end (the log's) exactly as any other.
Log declining(Log log, double share, double baseline) {
  log.decline = share;
  log.rule.baseline = baseline;
  log.check_ratio = false;
  log.boundary = 3600;
  return log;
}

// Drops of `length` seconds and `depth` every `period` seconds, the first at `from`, none
// starting at or after `to`.
Log recurring(Log log, double period, double length, double depth, double from, double to) {
  for (double t = from; t < to; t += period) log.events.push_back({t, length, depth});
  log.seeds = 5;
  log.boundary = 5;
  return log;
}

// Two levels 0.6 apart flipping every `longest` s at most, the run rate following the level.
// A 20-minute drop of 25 % on such a host lies 6-45 sd below its baseline and is found in
// every seed, and its ratio, each phase against the baseline's own, is exact however the
// phases' shares fell; the host without it has no false slowdown, nor one whose slow phases
// last up to two minutes.
Log flipping(Log log, double longest = 30) {
  log.phase_slow = 0.6;
  log.phase_longest = longest;
  log.rate_follows_level = true;
  log.ratio = 0.03;
  log.boundary = 90;  // flips of up to 30 s blur the edges
  log.seeds = 12;
  return log;
}

// A host whose level swings by `swing` at the minute scale, its run rate following the level.
// Under swings of a third a 4-minute drop to 0.64 lies 5-8 sd below: 11 in 12 found, the other
// a near miss (5.7 sd: its deviation at the 160-320 s scales, measured from a handful of
// pairs in an hour, came out at 0.07 against about 0.045 in the others); its edges and ratio
// are as vague as the swings make them.
Log swinging(Log log, double swing, report::SlowdownRule rule = {}) {
  log.min_found = swing > 0.2 ? 0.9 : 1;
  log.swing = swing;
  log.rate_follows_level = true;
  log.rule = rule;
  log.seeds = 12;
  return log;
}

Log changing(Log log, std::vector<Change> changes, std::vector<double> restarts = {}) {
  log.changes = std::move(changes);
  log.restarts = std::move(restarts);
  log.boundary = 10;
  log.seeds = 10;
  return log;
}

const Log kLogs[] = {
    // Events of several depths and lengths; a deep one on a quiet core to within a few runs.
    with({"quiet_core_one_drop", 1, 20, 0.01, {{1200, 300, 0.3}}}, {}, 2),
    {"shared_vm_11min_40pct", 6, 15, 0.17, {{9000, 660, 0.4}}, {}, 0, 0.001},
    {"noisy_two_minutes_15pct", 2, 15, 0.25, {{3000, 120, 0.15}}},
    {"several_events", 4, 10, 0.1, {{1800, 150, 0.5}, {5400, 1800, 0.2}, {9000, 240, 0.12}}},
    {"hours_long_at_20pct", 8, 5, 0.15, {{7200, 3 * 3600, 0.2}}},
    {"step_that_never_recovers", 3, 15, 0.2, {{6000, 1e9, 0.35}}},
    {"slow_from_the_start", 2, 15, 0.15, {{0, 1200, 0.3}}},
    {"drop_beside_drift", 6, 15, 0.15, {{12000, 600, 0.25}}, {}, 0.05},
    // A real drop under heavy-tailed noise: 5 % of the runs 3 standard deviations out.
    tailed({"heavy_tails_12pct_150s", 2, 15, 0.25, {{3000, 150, 0.12}}}, 0.05, 0.03),
    // A run a minute for two weeks.
    sparse({"run_a_minute_two_weeks",
            14 * 24,
            1.0 / 60,
            0.1,
            {{3 * 86400, 10 * 3600, 0.4}, {9 * 86400, 3 * 3600, 0.2}}}),
    // Minimum durations: found at their own length, never padded; shorter ones dropped.
    with({"min_60_two_minutes", 1, 10, 0.1, {{1200, 120, 0.3}}}, lasting(60), 5),
    with({"min_300_exactly_300", 1, 10, 0.1, {{1200, 300, 0.3}}}, lasting(300), 5),
    with({"min_700_exactly_700", 2, 10, 0.1, {{1200, 700, 0.3}}}, lasting(700), 5),
    with({"min_700_660s_dropped", 2, 10, 0.1, {}, {{1200, 660, 0.3}}}, lasting(700)),
    with({"min_303_300s_dropped", 1, 10, 0.1, {}, {{1200, 300, 0.3}}}, lasting(303)),
    // An episode: two slow stretches 40 s of normal level apart are one event.
    {"episode_with_normal_gap", 2, 10, 0.1, {{3000, 600, 0.3}}, {{3280, 40, 1 - 1 / 0.7}}},
    // Still slow at the end, then one normal run: active all the same.
    ending_normal({"slow_to_the_end_one_normal_run", 2, 10, 0.1, {{5400, 1e9, 0.3}}}),
    // A decline of 30 % over 6 hours measured against the level it started from.
    declining({"decline_30pct_with_baseline", 6, 5, 0.1, {{7200, 1e9, 0}}}, 0.3, kLevel),
    // A cron job: 2-minute drops of 40 % every 10, 15 or 20 minutes for a day, 5-minute drops
    // every 15, and the 2-minute drops for 8 hours of 12.
    recurring({"recurring_2min_every_10min", 24, 4, 0.1}, 600, 120, 0.4, 300, 86400),
    recurring({"recurring_2min_every_15min", 24, 4, 0.1}, 900, 120, 0.4, 300, 86400),
    recurring({"recurring_2min_every_20min", 24, 4, 0.1}, 1200, 120, 0.4, 300, 86400),
    recurring({"recurring_5min_every_15min", 24, 4, 0.1}, 900, 300, 0.4, 300, 86400),
    recurring({"cron_for_8_hours_of_12", 12, 10, 0.1}, 900, 120, 0.4, 7200, 7200 + 8 * 3600),
    // A 25 % drop for 20 minutes on a host flipping between two levels.
    flipping({"flips_1_to_30s_20min_25pct", 4, 15, 0.1, {{7200, 1200, 0.25}}}),
    // A profiler sampling the monitor: 4 minutes at 0.64 on a host swinging by a third within
    // minutes at 30 runs a second, and 61-s drops to 0.70 every 5 minutes, found at the
    // default minimum duration as at 45 s. The slow stretch has fewer runs a second.
    [] {
      Log log = swinging({"swings_4min_at_0_64", 1, 30, 0.05, {{1800, 240, 0.36}}}, 1.0 / 3);
      log.boundary = 180;
      log.check_ratio = false;
      return log;
    }(),
    with(
        recurring(swinging({"profiler_61s_every_5min", 1, 30, 0.05}, 0.1), 300, 61, 0.3, 600, 3000),
        {}, 20),
    with(recurring(swinging({"profiler_61s_every_5min_min_45", 1, 30, 0.05}, 0.1), 300, 61, 0.3,
                   600, 3000),
         lasting(45), 20),
    // A hog on the monitor's core: 45 s at half every 3 minutes for 4 hours, found at
    // --min-seconds 45; a 30-s drop to 0.3, found at --min-seconds 30 and dropped at 60; a
    // 3-minute drop to half on a host flipping every 1-2 s between 1 and 0.7. The slow runs
    // are fewer a second.
    [] {
      Log log = with(recurring({"hog_45s_half_every_3min_min_45", 4, 30, 0.05}, 180, 45, 0.5, 300,
                               4 * 3600 - 300),
                     lasting(45), 5);
      log.rate_follows_level = true;
      return log;
    }(),
    [] {
      Log log = with({"deep_30s_at_0_3_min_30", 2, 30, 0.05, {{3600, 30, 0.7}}}, lasting(30), 5);
      log.rate_follows_level = true;
      return log;
    }(),
    [] {
      Log log = {"deep_30s_at_0_3_dropped", 2, 30, 0.05, {}, {{3600, 30, 0.7}}};
      log.rate_follows_level = true;
      return log;
    }(),
    [] {
      Log log = flipping({"flips_1_to_2s_at_0_7_3min_half", 2, 30, 0.05, {{3600, 180, 0.5}}}, 2);
      log.phase_slow = 0.7;
      return log;
    }(),
    // A short drop at the start that recovers is a slowdown.
    {"ten_minutes_slow_at_the_start", 2, 15, 0.1, {{0, 600, 0.3}}},
    // Level changes, no slowdown: an upgrade 20 % faster halfway; two hosts' logs concatenated,
    // the second slower or faster.
    changing({"upgrade_20pct_halfway", 12, 5, 0.1, {}, {{6 * 3600, 1e9, -0.2}}},
             {{6 * 3600, 1.2, false}}),
    changing({"two_hosts_fast_then_slow", 2, 15, 0.1, {}, {{3600, 1e9, 0.6}}}, {{3600, 0.4, true}},
             {3600}),
    changing({"two_hosts_slow_then_fast", 2, 15, 0.1, {}, {{0, 3600, 0.6}}}, {{3600, 2.5, true}},
             {3600}),
    // None to find.
    {"steady_quiet", 2, 20, 0.01},
    {"steady_shared_vm", 6, 15, 0.17, {}, {}, 0, 0.001},
    {"steady_very_noisy_slow_runs", 4, 4, 0.25},
    {"lone_outliers", 2, 15, 0.1, {}, {}, 0, 0.01},
    {"five_second_bursts", 2, 15, 0.1, {}, {{600, 5, 0.5}, {1800, 5, 0.6}, {4000, 5, 0.4}}},
    {"forty_second_burst", 1, 15, 0.1, {}, {{1500, 40, 0.5}}},
    {"slow_drift", 6, 15, 0.15, {}, {}, 0.05},
    {"warm_up", 1, 15, 0.1, {}, {{0, 20, 0.3}}},
    {"shallow_dip", 2, 15, 0.1, {}, {{3000, 600, 0.04}}},
    tailed({"steady_heavy_tails", 3, 15, 0.25}, 0.05, 0),
    phases({"phase_flips_slow_at_0_55", 3, 15, 0.10}, 0.55),
    phases({"phase_flips_slow_at_0_65", 3, 15, 0.17}, 0.65),
    phases({"phase_flips_slow_at_0_75", 3, 15, 0.25}, 0.75),
    sparse({"run_a_minute_steady", 14 * 24, 1.0 / 60, 0.17}),
    flipping({"flips_1_to_30s", 4, 15, 0.1}),
    flipping({"flips_1_to_120s", 4, 15, 0.1}, 120),
    swinging({"swings_by_a_third", 1, 30, 0.05}, 1.0 / 3),
    {"diurnal_8pct_day",
     24,
     4,
     0.1,
     {},
     {},
     0.08,
     0,
     0,
     0,
     0,
     false,
     {},
     60,
     0.05,
     true,
     10,
     false,
     0,
     {},
     {},
     5},
    declining({"decline_30pct", 6, 5, 0.1}, 0.3, 0),
};

INSTANTIATE_TEST_SUITE_P(Generated, Detector, ::testing::ValuesIn(kLogs),
                         [](const auto& info) { return info.param.name; });

// A decline no rolling baseline reports still shows in the levels of the first and last tenth.
TEST(DetectorLevels, FirstAndLastTenthShowADecline) {
  for (int seed = 1; seed <= kSeeds; seed++) {
    const auto runs = generate({"decline", 6, 5, 0.1, {}, {}, 0, 0, 0, 0, 0.3}, seed).runs;
    const report::Slowdowns s = report::find_slowdowns(runs, {});
    EXPECT_NEAR(0.70, s.level_last / s.level_first, 0.03) << "seed " << seed;
    EXPECT_NEAR(kLevel * 0.985, s.level_first, kLevel * 0.01) << "seed " << seed;
  }
}

// A fixed baseline says what is normal however small it is: 1 kflops, whose log is 0, too. An
// upgrade halfway is then no level change, nothing lies below it, and the baseline now is its.
TEST(DetectorLevels, ABaselineOfOneKflopsIsAFixedBaseline) {
  const auto runs =
      generate(changing({"upgrade", 2, 5, 0.1, {}, {{3600, 1e9, -0.2}}}, {{3600, 1.2, false}}), 1)
          .runs;
  ASSERT_FALSE(report::find_slowdowns(runs, {}).level_changes.empty());
  const report::Slowdowns s = report::find_slowdowns(runs, {.baseline = 1});
  EXPECT_TRUE(s.level_changes.empty());
  EXPECT_TRUE(s.events.empty());
  EXPECT_EQ(1, s.baseline_now);
}

// Items of lines 1-3 and 7-8 (4-6 rejected): a line asked for among the rejected ones, or
// before or past them all, falls to the next item there is.
TEST(DetectorRuns, LineIndexFindsTheFirstItemAtOrAfterALine) {
  report::LineIndex index;
  const int64_t lines[] = {1, 2, 3, 7, 8};
  for (size_t k = 0; k < 5; k++) index.add(k, lines[k]);
  EXPECT_EQ(2u, index.skips().size());
  const struct {
    int64_t line;
    size_t item;
  } cases[] = {{0, 0}, {1, 0}, {3, 2}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 4}, {9, 5}, {100, 5}};
  for (const auto& c : cases) EXPECT_EQ(c.item, index.first_at(c.line, 5)) << "line " << c.line;
  for (size_t k = 0; k < 5; k++) EXPECT_EQ(lines[k], index.line(k)) << "item " << k;
}

// The runs keep no line per run, only where the lines skip: each run's line, stamp and rating
// come back as added, and sorting puts them in stamp order with runs of one stamp in line
// order, also where two stretches of lines meet at one stamp.
TEST(DetectorRuns, KeepLinesAndSortByStampThenLine) {
  using V = std::vector<std::pair<int64_t, int64_t>>;  // (stamp, line)
  const struct {
    const char* name;
    V added, sorted;
  } cases[] = {
      {"in order with skips",
       {{5, 1}, {5, 2}, {6, 4}, {9, 9}, {9, 10}},
       {{5, 1}, {5, 2}, {6, 4}, {9, 9}, {9, 10}}},
      {"two logs out of order",
       {{20, 1}, {21, 2}, {22, 3}, {10, 5}, {11, 6}},
       {{10, 5}, {11, 6}, {20, 1}, {21, 2}, {22, 3}}},
      {"one stamp, lines going back",
       {{10, 7}, {10, 8}, {10, 3}, {11, 4}},
       {{10, 3}, {10, 7}, {10, 8}, {11, 4}}},
      {"one stamp, lines skipping on", {{10, 3}, {10, 7}, {10, 8}}, {{10, 3}, {10, 7}, {10, 8}}},
      {"lines from far beyond 2^32",
       {{1, 10000000000}, {1, 10000000001}, {0, 2}},
       {{0, 2}, {1, 10000000000}, {1, 10000000001}}},
  };
  for (const auto& c : cases) {
    report::Runs runs;
    int32_t rating = 0;
    for (const auto& [stamp, line] : c.added) runs.push_back({stamp, line, ++rating});
    ASSERT_EQ(c.added.size(), runs.size()) << c.name;
    for (size_t k = 0; k < runs.size(); k++) {
      EXPECT_EQ(c.added[k].first, runs[k].stamp) << c.name << " " << k;
      EXPECT_EQ(c.added[k].second, runs.line(k)) << c.name << " " << k;
      EXPECT_EQ(static_cast<int32_t>(k + 1), runs.rating(k)) << c.name << " " << k;
    }
    runs.sort();
    V got;
    for (const report::Run& r : runs) {
      got.emplace_back(r.stamp, r.line);
      // Each rating stays with its run.
      EXPECT_EQ(c.added[static_cast<size_t>(r.rating - 1)], got.back()) << c.name;
    }
    EXPECT_EQ(c.sorted, got) << c.name;
  }
  // Stamps beyond 32 bits either way, moved as the summary re-bases them.
  report::Runs runs{{-5000000000, 1, 1}, {5000000000, 2, 2}};
  runs.shift(0, -1);
  EXPECT_EQ(-5000000001, runs.stamp(0));
  EXPECT_EQ(5000000000, runs.back().stamp);
}

}  // namespace
