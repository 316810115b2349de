// The timeline across clock steps, in a whole log and in the --follow window, and a slowdown
// held by --follow for as long as it lasts: generated streams of one process whose CPU clock
// keeps rising, fed at their own pace with the figures taken every 15 s of stream time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "drivers.hpp"
#include "events.hpp"
#include "exporter.hpp"
#include "json_summary.hpp"
#include "prometheus.hpp"
#include "report_helpers.hpp"
#include "summary.hpp"
#include "text_summary.hpp"
#include "totals.hpp"
#include "window.hpp"

using report_test::finished;

namespace {

constexpr uint32_t kStart = 1797000000;

// One process: a run every 0.2 s of CPU clock and of wall time, unless the clock is set.
struct Stream {
  std::mt19937_64 rng{7};
  std::normal_distribution<double> noise{0, 0.1};
  int64_t clock_ns = 1000000000;
  double t = 0;      // seconds of real time since the start
  double wait = 0;   // seconds of real time after each run in which the process does not run
  double run = 0.2;  // seconds of CPU clock and of wall time a run takes
  int64_t step = 0;  // seconds the wall clock has been set by
  long line = 0;

  // The next run, numbered by line.
  report::Record next(double level) {
    report::Record r{};
    r.stamp = static_cast<uint32_t>(kStart + static_cast<int64_t>(t) + step);
    // The user time keeps pace with the CPU clock, as in a run booked normally.
    r[report::Field::kUserBefore] = {clock_ns / 1000000000, clock_ns % 1000000000 / 1000};
    r[report::Field::kClockBefore] = {clock_ns / 1000000000, clock_ns % 1000000000};
    clock_ns += static_cast<int64_t>(run * 1e9);
    r[report::Field::kUserAfter] = {clock_ns / 1000000000, clock_ns % 1000000000 / 1000};
    r[report::Field::kClockAfter] = {clock_ns / 1000000000, clock_ns % 1000000000};
    r.rating = static_cast<int32_t>(20e6 * level * (1 + noise(rng)));
    t += run + wait;
    line++;
    return r;
  }
  void into(report::Summary& sum, double level) {
    const report::Record r = next(level);
    sum.add(r, line);
  }
  void into(report::FollowWindow& w, double level) {
    const report::Record r = next(level);
    w.push(r, line);
  }
};

TEST(Timeline, AClockSetBackIsListedAndTheRunsStayInLineOrder) {
  // An hour, the last 600 s of it at 0.6; then the clock goes back 1800 s and an hour follows.
  Stream s;
  report::Summary sum;
  while (s.t < 3600) s.into(sum, s.t >= 3000 ? 0.6 : 1);
  s.step = -1800;
  const long step_line = s.line + 1;
  while (s.t < 7200) s.into(sum, 1);
  const report::Stats st = finished(sum);
  ASSERT_EQ(1u, st.clock_steps.size());
  EXPECT_EQ(step_line, st.clock_steps[0].line);
  EXPECT_EQ(kStart + 3600 - 1800, st.clock_steps[0].stamp);
  // Stamps count whole seconds: of the 1800 s the clock went back, 1799 show beyond the 0.2 s
  // of CPU time that passed.
  EXPECT_EQ(-1799, st.clock_steps[0].seconds);
  EXPECT_EQ(0, st.restarts);
  // Re-based: the lines keep their order, the latest stamps are the clock's own.
  long line = 0;
  for (const report::Run& r : sum.runs()) EXPECT_EQ(++line, r.line);
  EXPECT_EQ(kStart + 7200 - 1 - 1800, st.last_stamp);
  EXPECT_EQ(7198, st.span);
  ASSERT_EQ(1u, st.slowdowns.events.size());
  EXPECT_NEAR(0.6, st.slowdowns.events[0].ratio, 0.02);
  EXPECT_NEAR(600, st.slowdowns.events[0].seconds(), 2);
  const std::string text = report::summary_text({"x"}, {st}, {});
  EXPECT_NE(std::string::npos,
            text.find("\nclock step in x: line 18002, 2026-12-11T15:10:00Z (1797001800), -1799 s"))
      << text;
  EXPECT_NE(std::string::npos,
            report::summary_json("x", st).find(
                "\"clock_steps\":[{\"line\":18002,\"stamp\":1797001800,\"seconds\":-1799}],"
                "\"restart_lines\":[],"));
}

TEST(Timeline, OnlyAJumpFarBeyondTheCpuTimeIsAStepForward) {
  Stream s;
  report::Summary sum;
  for (int k = 0; k < 10; k++) s.into(sum, 1);
  s.t += 600;  // a pause: the process stopped for ten minutes
  for (int k = 0; k < 10; k++) s.into(sum, 1);
  s.step = report::kForwardStep + 100;  // the clock set forward
  for (int k = 0; k < 10; k++) s.into(sum, 1);
  const report::Stats st = finished(sum);
  ASSERT_EQ(1u, st.clock_steps.size());
  EXPECT_EQ(21, st.clock_steps[0].line);
  // Within the second that whole-second stamps blur.
  EXPECT_NEAR(report::kForwardStep + 100, st.clock_steps[0].seconds, 1);
  EXPECT_NEAR(605, st.span, 1);  // the pause stays, the step is taken out
}

// A clock step within one process keeps the window's runs; once its front has passed the step
// the window holds the last 600 s of the timeline again, and its state moves on every interval
// of stamps as it did before the step.
TEST(Timeline, AFollowWindowKeepsItsRunsAcrossAStep) {
  for (const int64_t step : {int64_t{-1}, int64_t{7200}, int64_t{-1800}}) {
    SCOPED_TRACE(step);
    Stream s;
    report::FollowWindow w(600, 60);
    long moves = 0;
    auto feed = [&](double until) {
      while (s.t < until) {
        s.into(w, 1);
        if (w.due()) w.figures({}), moves++;
      }
    };
    feed(1200.3);  // mid-second, so a second back sets the stamp back
    const size_t before = w.size();
    s.step = step;
    s.into(w, 1);
    EXPECT_EQ(before + 1, w.size());
    EXPECT_NEAR(step, w.shift(), step == -1 ? 0 : 1);
    EXPECT_EQ(0, w.resets());
    const report::Stats st = w.peek({});
    EXPECT_EQ(1u, st.clock_steps.size());
    EXPECT_EQ(before + 1, static_cast<size_t>(st.runs));
    moves = 0;
    feed(2400);
    EXPECT_NEAR(600 / 0.2, static_cast<double>(w.size()), 5);
    EXPECT_NEAR(1200 / 60, moves, 1);
  }
}

TEST(Timeline, TheCounterMovesWithAClockStep) {
  report::Totals t;
  report::Slowdowns s;
  s.events = {{100, 200, 0, 0, 1, 2, 0.5}};
  t.count(s, 0, 0);
  s.events = {{50, 160, 0, 0, 1, 2, 0.5}};  // the same one after a step of -50 s, grown
  t.count(s, 0, -50);
  EXPECT_EQ(1, t.slowdowns);
  s.events = {{50, 160, 0, 0, 1, 2, 0.5}, {180, 260, 0, 0, 1, 2, 0.5}};  // a new one
  t.count(s, 0, -50);
  EXPECT_EQ(2, t.slowdowns);
}

// A stream fed at its own pace, the figures taken every 15 s of it as --follow takes them.
struct Follow {
  Stream s;
  report::FollowWindow window{3600};
  report::Totals totals;
  report::Stats last;
  double due = 15;

  void run_until(double end, const std::function<double(double)>& level,
                 const std::function<void(const report::Stats&, double)>& check) {
    while (s.t < end) {
      const report::Record r = s.next(level(s.t));
      totals.add(r);
      window.push(r, s.line);
      if (s.t >= due) {
        last = window.figures({});
        totals.count(last.slowdowns, window.resets(), window.shift());
        check(last, s.t);
        due += 15;
      }
    }
  }
};

TEST(Follow, ASlowdownLongerThanTheWindowStaysOneActiveEvent) {
  // An hour at the normal level, two hours at 0.75, an hour back at it; a one-second step
  // back in the middle of the slowdown.
  Follow f;
  auto level = [](double t) { return t >= 3600 && t < 3 * 3600 ? 0.75 : 1.0; };
  bool seen = false;
  f.run_until(2 * 3600, level, [&](const report::Stats& st, double t) {
    if (t < 3600) {
      EXPECT_FALSE(st.slowdowns.active) << t;
      return;
    }
    seen = seen || st.slowdowns.active;
    if (t > 3600 + 300) {
      EXPECT_TRUE(st.slowdowns.active) << t;
    }
  });
  EXPECT_TRUE(seen);
  f.run_until(2 * 3600 + 0.3, level, [](const report::Stats&, double) {});
  f.s.step = -1;  // mid-second, so the stamp goes back
  f.run_until(3 * 3600, level, [&](const report::Stats& st, double t) {
    ASSERT_TRUE(st.slowdowns.active) << t;
    // The level, the baseline and the state agree, the baseline kept from the start.
    EXPECT_NEAR(20e6, st.slowdowns.baseline_now, 20e6 * 0.03) << t;
    EXPECT_NEAR(0.75 * 20e6, st.slowdowns.level_now, 20e6 * 0.03) << t;
    EXPECT_NEAR(3600 * 5, st.slowdowns.events.back().first_line, 5 * 60) << t;
  });
  EXPECT_GT(f.window.size(), 17000u);  // the step back kept the window
  f.run_until(4 * 3600, level, [&](const report::Stats& st, double t) {
    // Once the slowdown is over, the level is of the runs after it, however recent its end.
    if (!st.slowdowns.active) {
      EXPECT_NEAR(20e6, st.slowdowns.level_now, 20e6 * 0.03) << t;
    }
    // Within a minute and a half of the recovery the state and the level both say so.
    if (t > 3 * 3600 + 90) {
      EXPECT_FALSE(st.slowdowns.active) << t;
      EXPECT_NEAR(20e6, st.slowdowns.level_now, 20e6 * 0.03) << t;
    }
  });
  EXPECT_EQ(1, f.totals.slowdowns);
}

// A slowdown that is over keeps its baseline while the window holds any of it, across a clock
// step too: seventy minutes at 0.7 fill the window, so a second slowdown soon after is measured
// against the baseline the first began with (the rolling level would be nearly 1 % lower). The step
// moves the stamps the window holds and the held slowdown's alike, so the second is measured as it
// is without one.
TEST(Follow, TheBaselineOfASlowdownOverStaysAcrossAClockStep) {
  double unstepped = 0;
  for (const int64_t step : {int64_t{0}, int64_t{7200}, int64_t{-600}}) {
    SCOPED_TRACE(step);
    Follow f;
    auto level = [](double t) {
      return (t >= 3600 && t < 7800) || (t >= 8100 && t < 8700) ? 0.7 : 1.0;
    };
    f.run_until(7900, level, [](const report::Stats&, double) {});
    EXPECT_EQ(1, f.totals.slowdowns);
    f.s.step = step;
    f.run_until(8600, level, [](const report::Stats&, double) {});
    EXPECT_NEAR(step, f.window.shift(), 1);
    EXPECT_EQ(2, f.totals.slowdowns);
    ASSERT_TRUE(f.last.slowdowns.active);
    if (step == 0) unstepped = f.last.slowdowns.baseline_now;
    EXPECT_NEAR(unstepped, f.last.slowdowns.baseline_now, unstepped * 1e-3);
  }
}

// The --follow driver itself, fed a generated stream on standard input and writing the metrics
// as often as it can: a slowdown with a one-second step back in it is counted once, however
// often its figures were taken, and is over at the end.
TEST(Follow, TheDriverCountsASlowdownOnceHoweverOftenItWritesTheMetrics) {
  Stream s;
  std::string log;
  auto reading = [](const report::Reading& r) {
    return std::to_string(r.sec) + "." + std::to_string(r.frac);
  };
  auto put = [&](double level) {
    const report::Record r = s.next(level);
    log += std::to_string(r.stamp);
    for (const report::Reading& x : r.r) log += " - " + reading(x);
    log += " - " + std::to_string(r.rating) + "\n";
  };
  // 20 minutes at the normal level, 5 at 0.6 with the clock set back a second in the middle,
  // then 3 minutes back at it.
  while (s.t < 1350.3) put(s.t >= 1200 ? 0.6 : 1);
  s.step = -1;
  while (s.t < 1500) put(0.6);
  while (s.t < 1680) put(1);

  char dir[] = "/tmp/report-follow-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string in = std::string(dir) + "/in.log", prom = std::string(dir) + "/m.prom";
  std::ofstream(in) << log;
  const int fd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int saved = dup(STDIN_FILENO);
  ASSERT_EQ(STDIN_FILENO, dup2(fd, STDIN_FILENO));
  close(fd);
  report::Exporters exporters;
  exporters.push_back(report::prometheus_exporter(prom, "", false, "v", "k"));
  const int status = report::run_follow("-", 1800, 0.005, exporters, {}, {});
  dup2(saved, STDIN_FILENO);
  close(saved);
  std::stringstream metrics;
  metrics << std::ifstream(prom).rdbuf();
  unlink(in.c_str());
  unlink(prom.c_str());
  rmdir(dir);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, metrics.str().find("\nflopsmon_slowdowns_total 1\n"))
      << metrics.str();
  EXPECT_NE(std::string::npos, metrics.str().find("\nflopsmon_slowdown_active 0\n"));
  EXPECT_NE(std::string::npos, metrics.str().find("\nflopsmon_runs_total 8400\n"));
}

// A log read at once (a backlog, a replay) ends with the metrics it ends with when read as it is
// written, the metrics then written every 15 s: the window's state moves with the stamps, and
// the figures taken in between leave it as it was.
struct PaceCase {
  const char* name;
  double hours;
  double from;  // hours: from here on the level is `level` and the process waits `wait` s a run
  double level;
  double wait;
  const char* expect;  // in the metrics of either pace
  long slowdowns;      // the count they end with
};

class Pace : public ::testing::TestWithParam<PaceCase> {};

std::string metrics_of(report::FollowFigures& f) {
  report::Totals totals;
  const report::Stats st = f.figures(totals.slowdowns);
  return report::prometheus_text({{"", st, totals}}, {"v", "k", "", ""});
}

TEST_P(Pace, TheLastMetricsDoNotDependOnHowFastTheLinesCame) {
  const PaceCase& c = GetParam();
  Stream s;
  std::vector<report::Record> log;
  while (s.t < c.hours * 3600) {
    const bool late = s.t >= c.from * 3600;
    s.wait = late ? c.wait : 0;
    log.push_back(s.next(late ? c.level : 1));
  }
  const report::StarvationRule starving{0.8, 60};
  report::FollowFigures at_once(3600, 15, {}, starving), in_time(3600, 15, {}, starving);
  double written = kStart;
  for (size_t k = 0; k < log.size(); k++) {
    at_once.push(log[k], static_cast<long>(k + 1));
    in_time.push(log[k], static_cast<long>(k + 1));
    if (log[k].stamp >= written + 60) {
      metrics_of(in_time);
      written = log[k].stamp;
    }
  }
  const std::string once = metrics_of(at_once);
  EXPECT_EQ(once, metrics_of(in_time));
  EXPECT_NE(std::string::npos, once.find(c.expect)) << once;
  EXPECT_NE(std::string::npos,
            once.find("\nflopsmon_slowdowns_total " + std::to_string(c.slowdowns) + "\n"));
  // The batch summary of the whole log finds the same.
  report::Summary sum;
  for (size_t k = 0; k < log.size(); k++) sum.add(log[k], static_cast<long>(k + 1));
  report::Stats st = finished(sum);
  report::find_events(st, sum, {}, starving);
  EXPECT_EQ(once.find("\nflopsmon_slowdown_active 1\n") != std::string::npos, st.slowdowns.active);
  EXPECT_EQ(once.find("\nflopsmon_starvation_active 1\n") != std::string::npos,
            st.starvation_active);
}

INSTANTIATE_TEST_SUITE_P(
    Follow, Pace,
    ::testing::Values(
        // Six hours, the last two at 0.75: longer than the window, so only a window that
        // moved on while the drop was new measures it against the level before.
        PaceCase{"SixHoursTheLastTwoSlow", 6, 4, 0.75, 0, "\nflopsmon_slowdown_active 1\n", 1},
        // Two hours, the last half hour starved to half the CPU.
        PaceCase{"TheLastHalfHourStarved", 2, 1.5, 1, 0.2, "\nflopsmon_starvation_active 1\n", 0}),
    [](const ::testing::TestParamInfo<PaceCase>& i) { return std::string(i.param.name); });

// An exporter restarted during a slowdown reads back the file's tail, so its first metrics
// say the slowdown is on, measured against the level before it; that slowdown is not counted
// again, nor are the lines read back. At 80 lines a second (a fast core) a window's span of
// lines is over twice the bytes read back at first, the window's span at 25 lines a second.
// A log rotated shortly before the restart holds too little: the read-back goes on into its
// rotated copies, newest first, plain or compressed, but not into a copy that is no older part
// of the same stream (its stamps run past the log's first), that another user owns, or that is
// a link (to a file that would pass otherwise).
struct RotatedCopy {
  const char* suffix;  // of the log's name
  double from_end;     // the copy holds the lines written before this many seconds from the end
};

struct RestartCase {
  const char* name;
  double run, window, slow_from, seconds;
  std::vector<RotatedCopy> copies;  // oldest first
  uint32_t shift = 0;               // moves the copies' stamps on: another stream's
  uid_t owner = 0;                  // the copies' owner when not 0: another user's
  bool link = false;                // each copy a link to the file that holds its lines
};

class Restart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(Restart, ARestartedFollowerKnowsTheSlowdownThatIsOn) {
  const RestartCase& c = GetParam();
  if (c.owner != 0 && geteuid() != 0) GTEST_SKIP() << "giving a file away takes root";
  Stream s;
  s.run = c.run;
  // Each line into the file it was rotated to: copies[k] for k < files - 1, else the log.
  const size_t files = c.copies.size() + 1;
  std::vector<std::string> logs(files);
  std::vector<uint32_t> stamps;  // of the lines the read-back may take
  const bool related = c.shift == 0 && c.owner == 0 && !c.link;
  while (s.t < c.seconds) {
    size_t f = 0;
    while (f < c.copies.size() && s.t >= c.seconds - c.copies[f].from_end) f++;
    report::Record r = s.next(s.t >= c.slow_from ? 0.75 : 1);
    if (f + 1 < files) r.stamp += c.shift;
    if (related || f + 1 == files) stamps.push_back(r.stamp);
    std::string& log = logs[f];
    log += std::to_string(r.stamp);
    for (const report::Reading& x : r.r)
      log += " - " + std::to_string(x.sec) + "." + std::to_string(x.frac);
    log += " - " + std::to_string(r.rating) + "\n";
  }
  char dir[] = "/tmp/report-readback-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string in = std::string(dir) + "/in.log", prom = std::string(dir) + "/m.prom";
  std::ofstream(in) << logs.back();
  for (size_t k = 0; k < c.copies.size(); k++) {
    std::string name = in + c.copies[k].suffix;
    const bool gz = name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
    if (gz) name.resize(name.size() - 3);
    const std::string held = c.link ? name + ".held" : name;
    std::ofstream(held) << logs[k];
    if (c.link) {
      ASSERT_EQ(0, symlink(held.c_str(), name.c_str()));
    }
    if (gz) {
      ASSERT_EQ(0, std::system(("gzip " + name).c_str()));
    }
    if (c.owner != 0) {
      ASSERT_EQ(0, chown((in + c.copies[k].suffix).c_str(), c.owner, c.owner));
    }
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    report::Exporters exporters;
    exporters.push_back(report::prometheus_exporter(prom, "", false, "v", "k"));
    _exit(report::run_follow(in, c.window, 0.05, exporters, {}, {}));
  }
  std::string metrics;
  for (int k = 0; k < 600 && metrics.empty(); k++) {
    usleep(50000);
    std::stringstream m;
    m << std::ifstream(prom).rdbuf();
    metrics = m.str();
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  for (const RotatedCopy& copy : c.copies) {
    unlink((in + copy.suffix).c_str());
    unlink((in + copy.suffix + ".held").c_str());
  }
  unlink(in.c_str());
  unlink(prom.c_str());
  rmdir(dir);
  // Another stream's copy or another user's is left out, and the log's five minutes of the
  // slowdown alone show none.
  EXPECT_NE(std::string::npos,
            metrics.find(std::string("\nflopsmon_slowdown_active ") + (related ? "1" : "0") + "\n"))
      << metrics;
  // Written once the tail is read back, before or after the follower's first line.
  const bool first = metrics.find("\nflopsmon_runs_total 1\n") != std::string::npos;
  EXPECT_TRUE(first || metrics.find("\nflopsmon_runs_total 0\n") != std::string::npos);
  // The whole window's span, back from the newest line read: the last, or the one before it.
  if (!first) stamps.pop_back();
  const auto runs = std::count_if(stamps.begin(), stamps.end(), [&](uint32_t t) {
    return t + c.window > static_cast<double>(stamps.back());
  });
  EXPECT_NE(std::string::npos,
            metrics.find("\nflopsmon_window_runs " + std::to_string(runs) + "\n"))
      << metrics;
  EXPECT_NE(std::string::npos, metrics.find("\nflopsmon_slowdowns_total 0\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Follow, Restart,
    ::testing::Values(
        RestartCase{"FiveLinesASecond", 0.2, 3600, 4800, 7200, {}},
        RestartCase{"EightyLinesASecond", 0.0125, 600, 650, 1150, {}},
        // 25 minutes slow at the end, rotated 5 minutes before the restart: the renamed file
        // as it is until compressed, and compressed (the shipped stanza compresses at once).
        RestartCase{"RotatedToAPlainCopy", 0.2, 3600, 5700, 7200, {{".1", 300}}},
        RestartCase{"RotatedToACompressedCopy", 0.2, 3600, 5700, 7200, {{".1.gz", 300}}},
        // Two rotations within the window (delaycompress, or two copy-truncates while the
        // follower was stopped): both copies read, oldest first.
        RestartCase{"RotatedTwice", 0.2, 3600, 5700, 7200, {{".2.gz", 2400}, {".1", 300}}},
        // A copy whose stamps run on past the log's first is no older part of its stream.
        RestartCase{"AnotherStreamsCopy", 0.2, 3600, 5700, 7200, {{".1", 300}}, 200},
        RestartCase{"AnotherUsersCopy", 0.2, 3600, 5700, 7200, {{".1", 300}}, 0, 12345},
        RestartCase{"ALinkedCopy", 0.2, 3600, 5700, 7200, {{".1", 300}}, 0, 0, true},
        // Rotated just before the restart: the log holds one line, its own oldest.
        RestartCase{"OneLineLog", 0.2, 3600, 5700, 7200, {{".1", 0.1}}}),
    [](const ::testing::TestParamInfo<RestartCase>& i) { return std::string(i.param.name); });

// The window keeps a run in about 16 bytes (its figures take as many again while they are
// worked out), and hands the summary the same records it was given: its figures are a whole
// log's over the same runs, through a restart, a clock step, a pause, the 32-bit wrap of the
// stamps and runs that do not pack.
TEST(Follow, TheWindowKeepsARunInSixteenBytesAndItsFiguresAreTheSummarys) {
  Stream s;
  std::vector<report::Record> log;
  for (int k = 0; k < 100000; k++) log.push_back(s.next(k > 60000 ? 0.7 : 1));
  log[500][report::Field::kSysAfter] = {1, 5};   // a second of system time
  log[900][report::Field::kUserAfter].sec += 3;  // booked as user time far past the clock
  for (size_t k = 1200; k < 60000; k += 200)
    log[k][report::Field::kUserAfter].frac -= 200;  // 200 µs of the clock booked to neither
  for (size_t k = 70000; k < log.size(); k++) log[k].stamp -= 7200;  // a clock set back
  for (size_t k = 80000; k < log.size(); k++) log[k].stamp += 1000;  // a pause of 1000 s
  const uint32_t wrap = 0u - log[85000].stamp;  // the stamps wrap at the run 85000
  for (report::Record& r : log) r.stamp += wrap;
  const size_t before = mallinfo2().uordblks;
  report::FollowWindow w(1e9);
  for (size_t k = 0; k < log.size(); k++) w.push(log[k], static_cast<long>(k + 1));
  const double per_run =
      static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(log.size());
  EXPECT_LT(per_run, 18) << per_run;
  report::Summary sum;
  for (size_t k = 0; k < log.size(); k++) sum.add(log[k], static_cast<long>(k + 1));
  report::Stats st = finished(sum);
  report::find_events(st, sum, {}, {});
  const report::Stats ws = w.peek({});
  EXPECT_EQ(report::summary_json("x", st), report::summary_json("x", ws));
}

}  // namespace
