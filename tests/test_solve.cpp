// Factor and solve: the generated system, hand-made singular cases, and bit-for-bit agreement
// with the plain reference on random matrices of awkward sizes and leading dimensions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "kflops.hpp"
#include "reference.hpp"

namespace {

// Column-major matrices go through dgefa, which overwrites them with their factors and fills ipvt
// and info, and then through dgesl, which turns b into the solution in place. The order is
// therefore fixed: a and ipvt must reach dgesl just as dgefa left them, and anything needed from
// the original matrix must be taken before factoring. Expected values come from systems whose
// solution is all ones, from factors worked out by hand, or from ref::factor and ref::solve run on
// a copy of the same input.
constexpr int kN = 100;

TEST(GeneratedSystem, SolvesToOnesWithFirstPivot36) {
  std::vector<double> a(201 * kN), b(kN);
  std::vector<int> ipvt(kN);
  double norma;
  int info = -1;
  matgen(a.data(), 201, kN, b.data(), &norma);
  dgefa(a.data(), 201, kN, ipvt.data(), &info);
  dgesl(a.data(), 201, kN, ipvt.data(), b.data(), 0);
  EXPECT_EQ(0, info);
  // Pivot rows count from 0 and are absolute, so the last step, with one row left, can only name
  // row 99.
  EXPECT_EQ(36, ipvt[0]);
  EXPECT_EQ(kN - 1, ipvt[kN - 1]);
  for (double e : b) EXPECT_NEAR(1.0, e, 1e-12);
}

TEST(GeneratedSystem, TransposedSolveOfColumnSumsGivesOnes) {
  std::vector<double> a(200 * kN), b(kN);
  std::vector<int> ipvt(kN);
  double norma;
  int info;
  matgen(a.data(), 200, kN, b.data(), &norma);
  // Row j of the transpose is column j of a, so these sums make ones the solution of the
  // transposed system. They replace matgen's b and must be taken before dgefa overwrites a.
  for (int j = 0; j < kN; j++) {
    b[j] = 0.0;
    for (int i = 0; i < kN; i++) b[j] += a[200 * j + i];
  }
  dgefa(a.data(), 200, kN, ipvt.data(), &info);
  dgesl(a.data(), 200, kN, ipvt.data(), b.data(), 1);
  EXPECT_EQ(0, info);
  for (double e : b) EXPECT_NEAR(1.0, e, 1e-12);
}

TEST(GeneratedSystem, LeadingDimensions201And200GiveIdenticalBits) {
  std::vector<double> a1(201 * kN, 0.5), a2(200 * kN), b1(kN), b2(kN);
  std::vector<int> p1(kN), p2(kN);
  double norma;
  int info1, info2;
  matgen(a1.data(), 201, kN, b1.data(), &norma);
  matgen(a2.data(), 200, kN, b2.data(), &norma);
  dgefa(a1.data(), 201, kN, p1.data(), &info1);
  dgefa(a2.data(), 200, kN, p2.data(), &info2);
  dgesl(a1.data(), 201, kN, p1.data(), b1.data(), 0);
  dgesl(a2.data(), 200, kN, p2.data(), b2.data(), 0);
  for (int j = 0; j < kN; j++) {
    // Column j starts at 201 * j in one array and 200 * j in the other, so only the 100 matrix
    // rows of each column can be compared.
    ASSERT_EQ(0, std::memcmp(&a1[201 * j], &a2[200 * j], kN * sizeof(double))) << "column " << j;
    // The padding rows of the wider matrix are never touched.
    EXPECT_EQ(0.5, a1[201 * j + kN]);
  }
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(0, std::memcmp(b1.data(), b2.data(), kN * sizeof(double)));
}

TEST(Singular, OneByOneAlwaysRegular) {
  for (double e : {3.0, 0.0, -0.0, std::numeric_limits<double>::quiet_NaN()}) {
    double a[1] = {e};
    // The -7 in ipvt and info shows that dgefa writes both even when there is nothing to
    // eliminate.
    int ipvt[1] = {-7};
    int info = -7;
    dgefa(a, 1, 1, ipvt, &info);
    EXPECT_EQ(0, ipvt[0]);
    EXPECT_EQ(0, info);
  }
}

TEST(Singular, ZeroPivotMidwayIsReportedAndSkipped) {
  // Column 0 pivots on row 1; after step 0 column 1 is zero below row 0, so step 1 is skipped.
  double a[9] = {1, 2, 1, 2, 4, 2, 3, 7, 5};
  int ipvt[3];
  int info;
  dgefa(a, 3, 3, ipvt, &info);
  EXPECT_EQ(1, info);
  EXPECT_EQ(1, ipvt[0]);
  EXPECT_EQ(1, ipvt[1]);
  EXPECT_EQ(2, ipvt[2]);
  // Step 0 swaps in pivot 2 and stores the multipliers -1/2. Column 2 becomes 7, 3 - 0.5 * 7 =
  // -0.5 and 5 - 0.5 * 7 = 1.5.
  const double want[9] = {2, -0.5, -0.5, 4, 0, 0, 7, -0.5, 1.5};
  EXPECT_EQ(0, std::memcmp(want, a, sizeof a));
}

TEST(Singular, LastZeroPivotWinsAndFirstColumnIsInvisible) {
  // Columns 0 and 2 are zero: info names the last one.
  double a[9] = {0, 0, 0, 1, 2, 3, 0, 0, 0};
  int ipvt[3];
  int info;
  dgefa(a, 3, 3, ipvt, &info);
  EXPECT_EQ(2, info);
  // Only column 0 zero: reported as 0, the same as a regular matrix.
  double b[4] = {0, 0, 1, 2};
  // info still holds 2 from the call before, so the 0 must come from this one.
  dgefa(b, 2, 2, ipvt, &info);
  EXPECT_EQ(0, info);
}

// Random matrices against the plain reference, bit for bit.
struct SolveCase {
  int n;
  int lda;
  int kind;  // 0 random, 1 a zero column (signed zeros) mid-way, 2 a NaN entry
};

std::string solve_name(const testing::TestParamInfo<SolveCase>& info) {
  static const char* kinds[] = {"random", "zerocol", "nan"};
  return std::string(kinds[info.param.kind]) + "_n" + std::to_string(info.param.n) + "_lda" +
         std::to_string(info.param.lda);
}

std::vector<SolveCase> solve_cases() {
  std::vector<SolveCase> cases;
  // Sizes 1 and 2 run only the random kind, which gives 8 cases; the six larger sizes run all
  // three, for 72 more.
  for (int n : {1, 2, 7, 8, 9, 17, 33, 100})
    for (int lda : std::set<int>{n, n + 1, n + 3, 201})
      for (int kind : {0, 1, 2})
        if (kind == 0 || n >= 7) cases.push_back({n, lda, kind});
  return cases;
}

class AgainstReference : public testing::TestWithParam<SolveCase> {};

TEST_P(AgainstReference, FactorAndSolveIdenticalBits) {
  const auto [n, lda, kind] = GetParam();
  // The seed leaves out kind, so the three kinds of one shape start from the same matrix.
  auto a = ref::random_matrix(n, lda, static_cast<uint32_t>(n * 1000 + lda));
  if (kind == 1) {
    for (int i = 0; i < n; i++) a[static_cast<size_t>(lda) * (n / 2) + i] = i % 2 ? -0.0 : 0.0;
  } else if (kind == 2) {
    // For n = 7 this is row 3 of column 2, just below the diagonal.
    a[static_cast<size_t>(lda) * (n / 3) + n / 2] = std::numeric_limits<double>::quiet_NaN();
  }
  auto want = a;
  // The starting values differ between the two sides, so an output that only one side writes, or
  // neither, cannot pass as equal.
  std::vector<int> ipvt(n, -1), want_ipvt(n, -2);
  int info = -1, want_info = -2;
  ref::factor(want.data(), lda, n, want_ipvt.data(), &want_info);
  dgefa(a.data(), lda, n, ipvt.data(), &info);
  ASSERT_EQ(want_info, info);
  ASSERT_EQ(want_ipvt, ipvt);
  ASSERT_TRUE(ref::same_bits(want, a));

  std::vector<double> b(n), want_b(n);
  for (int i = 0; i < n; i++) want_b[i] = b[i] = 0.25 * (i % 7) - 0.5;
  ref::solve(want.data(), lda, n, want_ipvt.data(), want_b.data());
  dgesl(a.data(), lda, n, ipvt.data(), b.data(), 0);
  EXPECT_TRUE(ref::same_bits(want_b, b));
}

INSTANTIATE_TEST_SUITE_P(Sizes, AgainstReference, testing::ValuesIn(solve_cases()), solve_name);

}  // namespace
