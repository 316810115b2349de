// Links the harness object with a scripted rating run and scripted platform clocks (through the
// linker's --wrap), recording the order of every call and how much output had reached the file
// at that moment. After the scripted iterations it prints that record on stderr and exits.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "kflops.hpp"

namespace {

struct Iteration {
  timespec clock_before, clock_after;
  timeval sys_before, user_before, sys_after, user_after;
  int64_t stamp;
  int rating;
};

// Covers a raw microsecond fraction (3.42), a zero fraction (12.0), stamps of 2^32 and more,
// negative, zero and extreme ratings.
constexpr Iteration kScript[] = {
    {{0, 5}, {1, 999999999}, {3, 42}, {12, 0}, {3, 43}, {13, 999999}, 1797742092, 5330932},
    {{2, 0}, {2, 100}, {3, 43}, {14, 0}, {3, 43}, {14, 1}, (int64_t{1} << 32) + 7, -17},
    {{40, 123456789}, {41, 0}, {0, 0}, {0, 0}, {0, 1}, {99, 999999}, int64_t{3} << 31, 0},
    {{123456789012, 1}, {123456789013, 2}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, 0, INT32_MIN},
};
constexpr int kIterations = sizeof kScript / sizeof kScript[0];

char events[256];
long sizes[256];
int nevents;
int clock_calls, usage_calls, kflops_calls, time_calls;

// The harness takes one more pair of before-readings than the script has runs, just before the
// run that ends the driver: it gets the last run's readings again.
const Iteration& at(int call) {
  return kScript[call / 2 < kIterations ? call / 2 : kIterations - 1];
}

void record(char what) {
  struct stat st;
  fstat(STDOUT_FILENO, &st);
  sizes[nevents] = st.st_size;
  events[nevents++] = what;
}

}  // namespace

extern "C" int __wrap_clock_gettime(clockid_t id, timespec* ts) {
  record(id == CLOCK_PROCESS_CPUTIME_ID ? 'C' : '?');
  const Iteration& it = at(clock_calls);
  *ts = clock_calls % 2 ? it.clock_after : it.clock_before;
  clock_calls++;
  return 0;
}

extern "C" int __wrap_getrusage(int who, rusage* ru) {
  record(who == RUSAGE_SELF ? 'R' : '?');
  const Iteration& it = at(usage_calls);
  std::memset(ru, 0, sizeof *ru);
  ru->ru_stime = usage_calls % 2 ? it.sys_after : it.sys_before;
  ru->ru_utime = usage_calls % 2 ? it.user_after : it.user_before;
  usage_calls++;
  return 0;
}

extern "C" time_t __wrap_time(time_t* t) {
  record(t == nullptr ? 'T' : '?');
  return kScript[time_calls++].stamp;
}

int kflops() {
  record('K');
  if (kflops_calls == kIterations) {
    for (int k = 0; k < nevents; k++) fprintf(stderr, "%c %ld\n", events[k], sizes[k]);
    fflush(stderr);
    _exit(0);
  }
  return kScript[kflops_calls++].rating;
}
