// Logs the report's tests simulate: readings from counts, a line writer that adds CPU-clock
// readings to a share series, and seeded streams of runs that do a fixed amount of work, so a
// run's CPU time grows as the core slows, given a share of the wall clock, their CPU time split
// into user and system time by 4-ms ticks as the kernel samples it, and logged with whole-second
// stamps as flopsmon logs them.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "record.hpp"
#include "series.hpp"

namespace report_test {

constexpr int64_t kStart = 1797742000;

inline report::Reading us(int64_t v) {
  return {v / 1000000, v % 1000000};
}
inline report::Reading ns(int64_t v) {
  return {v / 1000000000, v % 1000000000};
}

// Adds to series one line after another (lines 1, 2, ...): a run of cpu_ns of CPU clock,
// stamped stamp. Setting clock to 0 starts a new process.
struct ClockWriter {
  report::ShareSeries& series;
  long line = 0;
  int64_t clock = 0;
  report::Record r{};
  void operator()(int64_t stamp, int64_t cpu_ns) {
    r[report::Field::kClockBefore] = ns(clock);
    clock += cpu_ns;
    r[report::Field::kClockAfter] = ns(clock);
    series.add(r, stamp, ++line);
  }
};

// A stretch of a stream with its own speed (level), CPU share and system share.
struct Phase {
  double from, to;  // seconds from the start
  double level = 1, share = 0.998, system = 0.03;
};

struct Stream {
  double seconds = 1200;
  double rate = 10;  // runs a second at the full level and share
  double share = 0.998, system = 0.03;
  std::vector<Phase> phases;
  double restart_at = -1;  // a new process from this second on
  double jump_at = -1;     // the wall clock set by jump seconds at this second
  int64_t jump = 0;
};

// The lines of one stream; ratings vary by 2 % (normal) around 10 M kflops times the level.
inline std::vector<report::Record> simulate(const Stream& s, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uni(0, 1);
  std::normal_distribution<double> noise(0, 0.02);
  std::vector<report::Record> out;
  double t = uni(rng);
  int64_t clock = 100000000, user = 90000, sys = 10000;  // ns, µs, µs
  bool restarted = false;
  while (t < s.seconds) {
    if (s.restart_at >= 0 && t >= s.restart_at && !restarted) {
      restarted = true;
      clock = 100000000, user = 90000, sys = 10000;
    }
    double level = 1, share = s.share, system = s.system;
    for (const Phase& p : s.phases)
      if (t >= p.from && t < p.to) level = p.level, share = p.share, system = p.system;
    const auto run = static_cast<int64_t>(1e9 / s.rate / level * (0.95 + 0.1 * uni(rng)));
    // The kernel's split: each tick that finds the run goes to system time with its share.
    const int64_t ticks = run / 4000000;
    int64_t in_system = 0;
    for (int64_t k = 0; k < ticks; k++) in_system += uni(rng) < system;
    const int64_t sys_us = ticks > 0 ? run / 1000 * in_system / ticks : 0;
    report::Record r{};
    r[report::Field::kClockBefore] = ns(clock);
    r[report::Field::kUserBefore] = us(user);
    r[report::Field::kSysBefore] = us(sys);
    clock += run;
    sys += sys_us;
    user += run / 1000 - sys_us;
    r[report::Field::kClockAfter] = ns(clock);
    r[report::Field::kUserAfter] = us(user);
    r[report::Field::kSysAfter] = us(sys);
    t += static_cast<double>(run) / 1e9 / share;
    const int64_t jumped = s.jump_at >= 0 && t >= s.jump_at ? s.jump : 0;
    r.stamp = static_cast<uint32_t>(kStart + jumped + static_cast<int64_t>(std::floor(t)));
    r.rating = static_cast<int32_t>(10000000 * level * (1 + noise(rng)));
    clock += 20000;  // writing the line
    out.push_back(r);
  }
  return out;
}

}  // namespace report_test
