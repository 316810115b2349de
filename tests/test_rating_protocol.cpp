// The rating run's protocol, seen through a scripted user clock and recording factor and solve
// routines (linked in with the linker's --wrap): which matrix and leading dimension each run
// uses, that every factorisation gets a freshly generated matrix, and that the averaged factor
// time has the generation time taken off.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <vector>

#include "kflops.hpp"

namespace {

// The user clock in microseconds: every reading costs 500 µs, a factorisation 1000 µs and a
// solve 100 µs, whatever the machine does.
long long clock_us = 0;

struct Call {
  const double* a;
  int lda, n;
  bool fresh;  // the matrix held the generated system when the call began
};
std::vector<Call> factors, solves;

double generated[40200];

}  // namespace

extern "C" {
int __real_getrusage(int who, rusage* usage);
int __wrap_getrusage(int, rusage* usage) {
  *usage = rusage{};
  usage->ru_utime.tv_sec = clock_us / 1000000;
  usage->ru_utime.tv_usec = clock_us % 1000000;
  clock_us += 500;
  return 0;
}
void __real__Z5dgefaPdiiPiS0_(double* a, int lda, int n, int* ipvt, int* info);
void __wrap__Z5dgefaPdiiPiS0_(double* a, int lda, int n, int* ipvt, int* info) {
  bool fresh = true;
  for (int j = 0; j < n && fresh; j++)
    for (int i = 0; i < n && fresh; i++) fresh = a[lda * j + i] == generated[201 * j + i];
  factors.push_back({a, lda, n, fresh});
  clock_us += 1000;
  __real__Z5dgefaPdiiPiS0_(a, lda, n, ipvt, info);
}
void __real__Z5dgeslPKdiiPKiPdi(const double* a, int lda, int n, const int* ipvt, double* b,
                                int job);
void __wrap__Z5dgeslPKdiiPKiPdi(const double* a, int lda, int n, const int* ipvt, double* b,
                                int job) {
  solves.push_back({a, lda, n, true});
  clock_us += 100;
  __real__Z5dgeslPKdiiPKiPdi(a, lda, n, ipvt, b, job);
}
}

namespace {

TEST(RatingProtocol, RunsUseTheirMatrixAndTheAverageTakesOffGeneration) {
  double b[200], norma;
  matgen(generated, 201, 100, b, &norma);
  const int rating = kflops();

  ASSERT_EQ(1006u, factors.size());
  ASSERT_EQ(1006u, solves.size());
  const double* a = factors[0].a;
  const double* aa = factors[503].a;
  EXPECT_NE(a, aa);
  // Runs 0-3 (3 single and 500 averaged) on a with 201, runs 4-7 on aa with 200; each solve
  // uses the factors of its own run.
  for (size_t k = 0; k < factors.size(); k++) {
    const bool first = k < 503;
    EXPECT_EQ(first ? a : aa, factors[k].a) << k;
    EXPECT_EQ(first ? 201 : 200, factors[k].lda) << k;
    EXPECT_EQ(100, factors[k].n) << k;
    EXPECT_TRUE(factors[k].fresh) << "factorisation " << k << " without a new matrix";
    EXPECT_EQ(first ? a : aa, solves[k].a) << k;
    EXPECT_EQ(first ? 201 : 200, solves[k].lda) << k;
  }

  using run_state::my_time;
  for (int run : {0, 1, 2, 4, 5, 6}) {
    EXPECT_NEAR(1500e-6, my_time[0][run], 1e-12) << run;  // a reading, then the factorisation
    EXPECT_NEAR(600e-6, my_time[1][run], 1e-12) << run;
  }
  for (int run : {3, 7}) {
    // 500 repetitions of two readings and a factorisation, less the 500 generation spans of
    // one reading each: (500 * 2000 + 500 - 500 * 500) / 500 µs.
    EXPECT_NEAR(1501e-6, my_time[0][run], 1e-12) << run;
    EXPECT_NEAR(101e-6, my_time[1][run], 1e-12) << run;
    EXPECT_NEAR(my_time[0][run] + my_time[1][run], my_time[2][run], 1e-15);
    EXPECT_DOUBLE_EQ((2.0 * 1000000 / 3.0 + 2.0 * 10000) / (1.0e3 * my_time[2][run]),
                     my_time[3][run]);
  }
  EXPECT_EQ(round_rating(my_time[3][7]), rating);
}

}  // namespace
