// Per-call times of the rating's routines, shared by the benchmark and the plain build. As in the
// rating, generation is taken off the factorisation; the clock is the process's CPU clock (user
// and system time, in nanoseconds), where the rating reads its user time alone, in
// microseconds.
#pragma once

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "kflops.hpp"

namespace timing {

inline double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct Calls {
  double gen_us, factor_us, solve_us;
  int rating;
};

// Median over rounds of the per-call times, and the median rating of as many kflops() calls.
inline Calls measure(int rounds = 5, int reps = 1000) {
  alignas(64) static double a[201 * 100], b[100];
  static int ipvt[100];
  double norma;
  int info;
  std::vector<double> g, f, s;
  std::vector<int> r;
  for (int round = 0; round < rounds; round++) {
    double t = cpu_seconds();
    for (int k = 0; k < reps; k++) matgen(a, 201, 100, b, &norma);
    const double gen = (cpu_seconds() - t) / reps;
    t = cpu_seconds();
    for (int k = 0; k < reps; k++) {
      matgen(a, 201, 100, b, &norma);
      dgefa(a, 201, 100, ipvt, &info);
    }
    const double both = (cpu_seconds() - t) / reps;
    t = cpu_seconds();
    for (int k = 0; k < reps; k++) dgesl(a, 201, 100, ipvt, b, 0);
    s.push_back((cpu_seconds() - t) / reps * 1e6);
    g.push_back(gen * 1e6);
    f.push_back((both - gen) * 1e6);
    r.push_back(kflops());
  }
  auto median = [](auto v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {median(g), median(f), median(s), median(r)};
}

// Microseconds of one round of work on a freshly generated system of the rating's first
// leading dimension: reps generations and rounds, less as many generations alone. Every round
// works in the same storage, aligned as the rating's own matrix is: where a column starts
// within a cache line moves a factorisation's time by several per cent.
template <class Work>
double net_us(int reps, Work work) {
  alignas(64) static double a[201 * 100], b[100];
  static int ipvt[100];
  double norma;
  double t = cpu_seconds();
  for (int k = 0; k < reps; k++) matgen(a, 201, 100, b, &norma);
  const double gen = cpu_seconds() - t;
  t = cpu_seconds();
  for (int k = 0; k < reps; k++) {
    matgen(a, 201, 100, b, &norma);
    work(a, b, ipvt);
  }
  return (cpu_seconds() - t - gen) / reps * 1e6;
}

// Microseconds of one factorisation by f. A form that reads the pivots of an earlier whole
// factorisation finds them in ipvt.
inline double factor_us(void (*f)(double*, int, int, int*, int*), int reps) {
  return net_us(reps, [f](double* a, double*, int* ipvt) {
    int info;
    f(a, 201, 100, ipvt, &info);
  });
}

// One short round of the rating's work, so that builds can alternate every few milliseconds:
// the mean time of reps factorisations and solves.
inline double pair_us(int reps) {
  return net_us(reps, [](double* a, double* b, int* ipvt) {
    int info;
    dgefa(a, 201, 100, ipvt, &info);
    dgesl(a, 201, 100, ipvt, b, 0);
  });
}

// Pins the process, and whatever it starts, to the last CPU it may run on (the first one tends
// to take the machine's interrupts).
inline int pin_to_one_core() {
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  int cpu = CPU_SETSIZE - 1;
  while (cpu > 0 && !CPU_ISSET(cpu, &set)) cpu--;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
  return cpu;
}

}  // namespace timing
