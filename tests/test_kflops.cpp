// The rating run: its test-system generator, its clock, its rounding and one real run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kflops.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The generator written out plainly: a linear congruential sequence modulo 2^16.
std::vector<double> plain_matgen(int n, int lda, double pad, std::vector<double>& b,
                                 double& norma) {
  std::vector<double> a(static_cast<size_t>(lda) * n, pad);
  int init = 1325;
  norma = 0.0;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      init = 3125 * init % 65536;
      a[static_cast<size_t>(lda) * j + i] = (init - 32768.0) / 16384.0;
      norma = std::max(norma, a[static_cast<size_t>(lda) * j + i]);
    }
  b.assign(n, 0.0);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) b[i] += a[static_cast<size_t>(lda) * j + i];
  return a;
}

TEST(Matgen, FirstElementIsTheSeedsSuccessor) {
  std::vector<double> a(100 * 100), b(100);
  double norma;
  matgen(a.data(), 100, 100, b.data(), &norma);
  EXPECT_EQ(-1.27630615234375, a[0]);
}

TEST(Matgen, MatchesPlainGeneratorForAnyLeadingDimension) {
  for (int n : {1, 2, 7, 8, 9, 15, 16, 17, 33, 100, 200})
    for (int lda : {n, n + 1, n + 5, 201}) {
      if (lda < n) continue;
      std::vector<double> want_b;
      double want_norma;
      const auto want = plain_matgen(n, lda, 3.5, want_b, want_norma);
      std::vector<double> a(want.size(), 3.5), b(n + 1, 9.0);
      double norma = -1.0;
      matgen(a.data(), lda, n, b.data(), &norma);
      ASSERT_EQ(0, std::memcmp(want.data(), a.data(), a.size() * sizeof(double)))
          << "n " << n << " lda " << lda;
      ASSERT_EQ(0, std::memcmp(want_b.data(), b.data(), n * sizeof(double)));
      EXPECT_EQ(9.0, b[n]) << "b is written past n";
      EXPECT_EQ(want_norma, norma);
    }
}

TEST(Matgen, NormaIsLargestValueNotMagnitude) {
  // The smallest element of the 100 x 100 matrix is -2.0 or close; the largest is below 2.0.
  std::vector<double> a(100 * 100), b(100);
  double norma;
  matgen(a.data(), 100, 100, b.data(), &norma);
  double lo = a[0], hi = a[0];
  for (double e : a) {
    lo = std::min(lo, e);
    hi = std::max(hi, e);
  }
  EXPECT_EQ(hi, norma);
  EXPECT_LT(hi, 2.0);
  EXPECT_LT(hi, -lo);
  // A single negative element still gives 0.0.
  double one[1], b1[1];
  matgen(one, 1, 1, b1, &norma);
  EXPECT_EQ(0.0, norma);
  EXPECT_EQ(one[0], b1[0]);
}

TEST(Rating, RoundsHalvesAwayFromZeroAndGuardsTheRange) {
  const struct {
    double rate;
    int32_t want;
  } cases[] = {
      {7.5, 8},
      {7.4, 7},
      {0.4, 0},
      {0.5, 1},
      {-0.4, 0},
      {-2.5, -3},
      {0.0, 0},
      {-0.0, 0},
      {-0.5, -1},
      {5317421.49, 5317421},
      {kInf, INT32_MIN},
      {-kInf, INT32_MIN},
      {kNaN, INT32_MIN},
      {2147483646.5, 2147483647},
      {2147483647.4, 2147483647},
      {2147483647.5, INT32_MIN},
      {-2147483647.4, -2147483647},
      {-2147483647.5, INT32_MIN},
      {-2147483648.6, INT32_MIN},
      {1e300, INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, round_rating(c.rate)) << "rate " << c.rate;
}

TEST(Rating, ChoosesTheSmallerAveragedRate) {
  EXPECT_EQ(5.0, choose_rate(5.0, 5.0));
  EXPECT_EQ(3.0, choose_rate(3.0, 9.0));
  EXPECT_EQ(3.0, choose_rate(9.0, 3.0));
  // Unordered: run 7 wins.
  EXPECT_TRUE(std::isnan(choose_rate(1.0, kNaN)));
  EXPECT_EQ(1.0, choose_rate(kNaN, 1.0));
  EXPECT_EQ(INT32_MIN, round_rating(choose_rate(kInf, kInf)));
}

double system_seconds() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

TEST(Second, CountsUserTimeOnly) {
  const int fd = open("/dev/zero", O_RDONLY);
  ASSERT_GE(fd, 0);
  static char buf[1 << 20];
  // The kernel splits a process's CPU time into user and system time by where its scheduler
  // ticks land, so on a loaded machine one short measurement can book some system time as
  // user time. A second() that counted both would fail every attempt.
  double user = 0, sys = 0;
  for (int attempt = 0; attempt < 3; attempt++) {
    const double user0 = second();
    const double sys0 = system_seconds();
    // Clearing pages in the kernel costs system time and next to no user time. The raw system
    // call keeps a sanitizer's read interceptor, which walks the buffer in user mode, out of it.
    while (system_seconds() - sys0 < 0.1)
      for (int k = 0; k < 16; k++) ASSERT_GT(syscall(SYS_read, fd, buf, sizeof buf), 0);
    user = second() - user0;
    sys = system_seconds() - sys0;
    if (user < 0.5 * sys) break;
  }
  close(fd);
  EXPECT_LT(user, 0.5 * sys) << "user " << user << " s against system " << sys << " s";
}

TEST(KflopsRun, TableRatingAndResidualAreConsistent) {
  const int rating = kflops();
  EXPECT_GT(rating, 0);
  using run_state::my_time;
  const int n = 100;
  const double ops = (2.0 * (n * n * n)) / 3.0 + 2.0 * (n * n);
  EXPECT_NEAR(686666.67, ops, 0.01);
  for (int run = 0; run < 8; run++) {
    EXPECT_EQ(my_time[0][run] + my_time[1][run], my_time[2][run]) << "run " << run;
    EXPECT_EQ(ops / (1.0e3 * my_time[2][run]), my_time[3][run]) << "run " << run;
  }
  EXPECT_EQ(round_rating(std::min(my_time[3][3], my_time[3][7])), rating);
  EXPECT_LT(run_state::check.resid, 1e-12);
  EXPECT_NEAR(1.0, run_state::check.normx, 1e-12);
  EXPECT_EQ(std::ldexp(1.0, -52), run_state::check.eps);
}

}  // namespace
