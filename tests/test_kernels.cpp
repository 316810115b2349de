// The level-1 kernels against plain strided loops, and their hand-worked edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kflops.hpp"
#include "reference.hpp"

namespace {

// Checks each level-1 kernel against a loop written out in the test, then pins edge cases worked
// by hand. A grid of lengths, increments and multipliers feeds one parameterised test, whose
// inputs come from fixed seeds and so repeat exactly. Floating-point results are compared as
// bytes, so even a last-bit rounding difference fails.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Level1Case {
  int n;
  int incx;
  int incy;
  double da;
};

// GoogleTest needs unique names without minus signs, hence "m": {5, -2, 1, -0.0} becomes
// n5_incxm2_incy1_damzero. Each non-zero number is labelled "two", so a second one in the grid
// would give duplicate names.
std::string case_name(const testing::TestParamInfo<Level1Case>& info) {
  const double da = info.param.da;
  const char* d = std::isnan(da) ? "nan"
                  : da == 0.0    ? (std::signbit(da) ? "mzero" : "zero")
                                 : "two";
  char name[64];
  std::snprintf(name, sizeof name, "n%d_incx%s%d_incy%s%d_da%s", info.param.n,
                info.param.incx < 0 ? "m" : "", std::abs(info.param.incx),
                info.param.incy < 0 ? "m" : "", std::abs(info.param.incy), d);
  return name;
}

std::vector<Level1Case> all_cases() {
  std::vector<Level1Case> cases;
  for (int n : {0, 1, 5})
    for (int incx : {1, 2, -1, -2, 0})
      for (int incy : {1, 2, -1, -2, 0})
        for (double da : {1.75, 0.0, -0.0, kNaN}) cases.push_back({n, incx, incy, da});
  return cases;
}

std::vector<double> random_vector(size_t len, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-4.0, 4.0);
  std::vector<double> v(len);
  for (double& e : v) e = dist(gen);
  return v;
}

// Room for n elements at the largest increment used.
constexpr size_t kLen = 16;

class Level1 : public testing::TestWithParam<Level1Case> {};

// Each case runs every kernel it applies to: daxpy and ddot with both increments, dscal and
// idamax with incx.
TEST_P(Level1, MatchesPlainStridedLoops) {
  const auto [n, incx, incy, da] = GetParam();
  const auto x = random_vector(kLen, 1);
  auto y = random_vector(kLen, 2);
  auto want = y;
  // NaN != 0.0 holds, so a NaN multiplier goes through the loop, while both zeros skip it.
  if (n > 0 && da != 0.0) {
    for (int k = 0; k < n; k++) {
      double& e = want[ref::pos(n, k, incy)];
      e = e + da * x[ref::pos(n, k, incx)];
    }
  }
  daxpy(n, da, x.data(), incx, y.data(), incy);
  // Comparing all kLen elements also catches writes between the strides or past the last element.
  EXPECT_EQ(0, std::memcmp(want.data(), y.data(), kLen * sizeof(double))) << "daxpy";

  double dot = 0.0;
  // y already holds the daxpy result here, so a NaN multiplier makes this sum NaN too when n > 0.
  for (int k = 0; k < n; k++) dot = dot + x[ref::pos(n, k, incx)] * y[ref::pos(n, k, incy)];
  const double got = ddot(n, x.data(), incx, y.data(), incy);
  EXPECT_EQ(0, std::memcmp(&dot, &got, sizeof got)) << "ddot";

  auto s = x;
  auto want_s = x;
  // A non-positive increment scales nothing.
  if (incx > 0)
    for (int k = 0; k < n; k++) want_s[static_cast<size_t>(k) * incx] *= da;
  dscal(n, da, s.data(), incx);
  EXPECT_EQ(0, std::memcmp(want_s.data(), s.data(), kLen * sizeof(double))) << "dscal";

  if (incx > 0) {
    auto v = x;
    // A tie with an earlier element and a NaN, both of which must lose.
    if (n == 5) {
      // Equal magnitudes at 1 and 3: the strict > below keeps the earlier index.
      v[static_cast<size_t>(3) * incx] = -v[static_cast<size_t>(1) * incx];
      v[static_cast<size_t>(2) * incx] = kNaN;
    }
    int best = n < 1 ? -1 : 0;
    for (int k = 1; k < n; k++)
      if (std::fabs(v[static_cast<size_t>(k) * incx]) >
          std::fabs(v[static_cast<size_t>(best) * incx]))
        best = k;
    EXPECT_EQ(best, idamax(n, v.data(), incx)) << "idamax";
  }
}

INSTANTIATE_TEST_SUITE_P(Strides, Level1, testing::ValuesIn(all_cases()), case_name);

TEST(Level1Edges, ZeroMultiplierAndEmptyLeaveDyUntouched) {
  const double x[3] = {kNaN, std::numeric_limits<double>::infinity(), 1.0};
  double y[3] = {-0.0, 2.0, 3.0};
  const double before[3] = {-0.0, 2.0, 3.0};
  // Multiplying the NaN or infinity by zero would give NaN, and adding 0.0 to -0.0 would lose its
  // sign; the byte comparison sees both.
  daxpy(3, -0.0, x, 1, y, 1);
  daxpy(3, 0.0, x, 1, y, 1);
  daxpy(0, 2.0, x, 1, y, 1);
  EXPECT_EQ(0, std::memcmp(before, y, sizeof y));
  // Increment 0 rereads the 1.0 for each element, so the NaNs can come only from the multiplier.
  daxpy(3, kNaN, x + 2, 0, y, 1);
  for (double e : y) EXPECT_TRUE(std::isnan(e));
}

TEST(Level1Edges, DdotOfNothingReadsNothing) {
  // Null pointers make a stray read crash; a negative n counts as empty too.
  EXPECT_EQ(0.0, ddot(0, nullptr, 1, nullptr, 1));
  EXPECT_EQ(0.0, ddot(-3, nullptr, 2, nullptr, -1));
}

TEST(Level1Edges, DscalNonPositiveIncrementChangesNothing) {
  double x[3] = {1.0, 2.0, 3.0};
  dscal(3, 5.0, x, -1);
  dscal(3, 5.0, x, 0);
  EXPECT_EQ(1.0, x[0]);
  EXPECT_EQ(2.0, x[1]);
  EXPECT_EQ(3.0, x[2]);
}

TEST(Level1Edges, IdamaxHandWorkedCases) {
  const double ties[] = {1.0, -3.0, 3.0};
  const double nan_first[] = {kNaN, 5.0};
  const double nan_mid[] = {2.0, kNaN, 5.0};
  const double strided[] = {0.0, 9.0, 1.0, 9.0, 4.0};
  EXPECT_EQ(1, idamax(3, ties, 1));
  // 5.0 > NaN is false, so a leading NaN keeps index 0.
  EXPECT_EQ(0, idamax(2, nan_first, 1));
  EXPECT_EQ(2, idamax(3, nan_mid, 1));
  EXPECT_EQ(-1, idamax(0, ties, 1));
  EXPECT_EQ(0, idamax(1, nan_first, 1));
  // Stride 2 sees 0, 1, 4 and skips the nines; the result counts elements, not array offsets.
  EXPECT_EQ(2, idamax(3, strided, 2));
}

}  // namespace
