// The slowdown detector on seeded generated logs with known events and on logs with none:
// steady noise of several spreads, lone outliers, short bursts, slow drift, warm-up.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "slowdown.hpp"

namespace {

struct Event {
  double start, length, depth;  // seconds from the log's start, seconds, share lost
};

struct Log {
  std::string name;
  double hours;
  double runs_per_second;
  double cv;
  std::vector<Event> events;  // those the detector must find
  std::vector<Event> noise;   // level changes it must not report
  double drift = 0;           // relative amplitude of a slow sine over the log
  double outliers = 0;        // share of runs replaced by a far-off rating
  unsigned seed = 1;
};

// Stamps count whole seconds, so the runs of one second share a stamp, as in a real log.
report::Runs generate(const Log& log) {
  std::mt19937_64 rng(log.seed);
  std::normal_distribution<double> noise(0, log.cv);
  std::uniform_real_distribution<double> uni(0, 1);
  report::Runs runs;
  const double length = log.hours * 3600;
  const double step = 1 / log.runs_per_second;
  int64_t line = 0;
  for (double t = 0; t < length; t += step) {
    double level = 1 + log.drift * std::sin(2 * M_PI * t / length);
    for (const auto* list : {&log.events, &log.noise})
      for (const Event& e : *list)
        if (t >= e.start && t < e.start + e.length) level *= 1 - e.depth;
    double r = 20e6 * level * (1 + noise(rng));
    if (uni(rng) < log.outliers) r = uni(rng) < 0.5 ? r * 0.2 : r * 1.8;
    runs.push_back(
        {1797000000 + static_cast<int64_t>(t), ++line, static_cast<int32_t>(std::max(1.0, r))});
  }
  return runs;
}

class Detector : public ::testing::TestWithParam<Log> {};

TEST_P(Detector, FindsEachEventOnceAndNothingElse) {
  const Log& log = GetParam();
  const auto runs = generate(log);
  const report::Slowdowns found = report::find_slowdowns(runs, {});
  ASSERT_EQ(log.events.size(), found.events.size());
  const double t0 = static_cast<double>(runs.front().stamp);
  for (size_t k = 0; k < log.events.size(); k++) {
    const Event& want = log.events[k];
    const report::Slowdown& got = found.events[k];
    const double end = std::min(want.start + want.length, log.hours * 3600);
    EXPECT_NEAR(want.start, got.start_stamp - t0, 60) << "event " << k;
    EXPECT_NEAR(end, got.end_stamp - t0, 60) << "event " << k;
    EXPECT_NEAR(1 - want.depth, got.ratio, 0.05) << "event " << k;
    EXPECT_NEAR(got.level / got.baseline, got.ratio, 1e-12);
    EXPECT_LE(got.first_line, got.last_line);
  }
  const bool ends_slow =
      !log.events.empty() && log.events.back().start + log.events.back().length >= log.hours * 3600;
  EXPECT_EQ(ends_slow, found.active);
}

const Log kLogs[] = {
    // Events of several depths and lengths.
    {"quiet_core_one_drop", 1, 20, 0.01, {{1200, 300, 0.3}}, {}, 0, 0, 1},
    {"shared_vm_11min_40pct", 6, 15, 0.17, {{9000, 660, 0.4}}, {}, 0, 0.001, 2},
    {"noisy_two_minutes_15pct", 2, 15, 0.25, {{3000, 120, 0.15}}, {}, 0, 0, 3},
    {"several_events",
     4,
     10,
     0.1,
     {{1800, 150, 0.5}, {5400, 1800, 0.2}, {9000, 240, 0.12}},
     {},
     0,
     0,
     4},
    {"hours_long_at_20pct", 8, 5, 0.15, {{7200, 3 * 3600, 0.2}}, {}, 0, 0, 5},
    {"step_that_never_recovers", 3, 15, 0.2, {{6000, 1e9, 0.35}}, {}, 0, 0, 6},
    {"slow_from_the_start", 2, 15, 0.15, {{0, 1200, 0.3}}, {}, 0, 0, 7},
    {"drop_beside_drift", 6, 15, 0.15, {{12000, 600, 0.25}}, {}, 0.05, 0, 8},
    // None to find.
    {"steady_quiet", 2, 20, 0.01, {}, {}, 0, 0, 9},
    {"steady_shared_vm", 6, 15, 0.17, {}, {}, 0, 0.001, 10},
    {"steady_very_noisy_slow_runs", 4, 4, 0.25, {}, {}, 0, 0, 11},
    {"lone_outliers", 2, 15, 0.1, {}, {}, 0, 0.01, 12},
    {"five_second_bursts",
     2,
     15,
     0.1,
     {},
     {{600, 5, 0.5}, {1800, 5, 0.6}, {4000, 5, 0.4}},
     0,
     0,
     13},
    {"forty_second_burst", 1, 15, 0.1, {}, {{1500, 40, 0.5}}, 0, 0, 14},
    {"slow_drift", 6, 15, 0.15, {}, {}, 0.05, 0, 15},
    {"warm_up", 1, 15, 0.1, {}, {{0, 20, 0.3}}, 0, 0, 16},
    {"shallow_dip", 2, 15, 0.1, {}, {{3000, 600, 0.04}}, 0, 0, 17},
};

INSTANTIATE_TEST_SUITE_P(Generated, Detector, ::testing::ValuesIn(kLogs),
                         [](const auto& info) { return info.param.name; });

}  // namespace
