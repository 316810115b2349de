// The residual check's routines: column grouping of the matrix-vector product and epslon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/kernels.hpp"
#include "kflops.hpp"
#include "reference.hpp"

namespace {

// y := y + M*x against the plain loop: one ascending sum per row from y[i], whatever the
// grouping, on every shape of the grouping, with elements whose exponents spread over 60
// binades so that any other order shows, and a leading dimension above nrow whose padding, like
// y past nrow, is never written.
TEST(Dmxpy, EqualsThePlainAscendingSumPerRow) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<int> ncols(41);
  for (int k = 0; k <= 40; k++) ncols[k] = k;
  ncols.push_back(100);
  for (int nrow : {0, 1, 5, 7, 100})
    for (int ncol : ncols)
      for (int pad : {0, 3}) {
        const int ldm = nrow + pad;
        std::vector<double> m(static_cast<size_t>(ldm) * ncol, 7.25), x(ncol), y(nrow + 1, 4.5);
        for (int j = 0; j < ncol; j++)
          for (int i = 0; i < nrow; i++)
            m[static_cast<size_t>(ldm) * j + i] =
                dist(gen) * std::ldexp(1.0, static_cast<int>(gen() % 60) - 30);
        for (double& e : x) e = dist(gen);
        for (int i = 0; i < nrow; i++) y[i] = dist(gen);
        auto want = y;
        for (int i = 0; i < nrow; i++)
          for (int j = 0; j < ncol; j++)
            want[i] = want[i] + m[static_cast<size_t>(ldm) * j + i] * x[j];
        const auto m0 = m;
        dmxpy(nrow, y.data(), ncol, ldm, x.data(), m.data());
        EXPECT_EQ(0, std::memcmp(want.data(), y.data(), y.size() * sizeof(double)))
            << "nrow " << nrow << " ncol " << ncol << " ldm " << ldm;
        EXPECT_EQ(m0, m);
      }
  const double m[3] = {1.0, 1e16, -1e16};
  const double x[3] = {1.0, 1.0, 1.0};
  double y = 0.0;
  dmxpy(1, &y, 3, 1, x, m);
  EXPECT_EQ(((0.0 + 1.0) + 1e16) - 1e16, y);
}

// The column groups, written out from the documented rule: 1, 2, 4 and 8 columns as ncol mod 16
// asks, then passes of sixteen.
const struct {
  int ncol;
  std::vector<std::pair<int, int>> groups;  // [first, last + 1)
} kGroupings[] = {
    {0, {}},
    {1, {{0, 1}}},
    {3, {{0, 1}, {1, 3}}},
    {8, {{0, 8}}},
    {15, {{0, 1}, {1, 3}, {3, 7}, {7, 15}}},
    {16, {{0, 16}}},
    {17, {{0, 1}, {1, 17}}},
    {31, {{0, 1}, {1, 3}, {3, 7}, {7, 15}, {15, 31}}},
    {36, {{0, 4}, {4, 20}, {20, 36}}},
    {100, {{0, 4}, {4, 20}, {20, 36}, {36, 52}, {52, 68}, {68, 84}, {84, 100}}},
};

// Stored y changes no bit of an ordinary product, so the grouping shows only when y is one of
// m's own columns: a column of a later group then reads y as the earlier groups left it, a
// column of y's own group reads it as it was. Every column in turn, every variant this CPU
// runs.
TEST(Dmxpy, EachGroupStoresYOnceWhichAColumnLaidOverYSees) {
  const kernels::variant& was = kernels::active();
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (int v = 0; v < kernels::table_size; v++) {
    if (!kernels::table[v]->supported()) continue;
    kernels::use(*kernels::table[v]);
    for (const auto& g : kGroupings)
      for (int nrow : {1, 7, 13}) {
        const int ldm = nrow + 1;
        std::vector<double> m(static_cast<size_t>(ldm) * g.ncol), x(g.ncol);
        for (double& e : m) e = dist(gen);
        for (double& e : x) e = dist(gen);
        for (int c = 0; c < g.ncol; c++) {
          auto want = m;
          double* wy = want.data() + static_cast<size_t>(ldm) * c;
          for (const auto& [c1, c2] : g.groups)
            for (int i = 0; i < nrow; i++) {
              double s = wy[i];
              for (int j = c1; j < c2; j++) s = s + want[static_cast<size_t>(ldm) * j + i] * x[j];
              wy[i] = s;
            }
          auto got = m;
          double* y = got.data() + static_cast<size_t>(ldm) * c;
          dmxpy(nrow, y, g.ncol, ldm, x.data(), got.data());
          EXPECT_EQ(0, std::memcmp(want.data(), got.data(), got.size() * sizeof(double)))
              << kernels::table[v]->name << " ncol " << g.ncol << " nrow " << nrow
              << ", y over column " << c;
        }
      }
  }
  kernels::use(was);
}

TEST(Epslon, IsTheSpacingAboveOneScaled) {
  EXPECT_EQ(2.220446049250313e-16, epslon(1.0));
  EXPECT_EQ(3.0 * epslon(1.0), epslon(-3.0));
  EXPECT_EQ(0.0, epslon(0.0));
}

}  // namespace

namespace {

// The check after run 0, worked out here from the plain loops: the generator, the reference
// factor and solve, then A*x - b summed row by row over ascending columns from -b[i].
TEST(ResidualCheck, FiguresAreTheLargestComponentsOfRunZero) {
  constexpr int n = 100, lda = 201;
  std::vector<double> a(static_cast<size_t>(lda) * n), b(n, 0.0);
  int init = 1325;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      init = 3125 * init % 65536;
      a[static_cast<size_t>(lda) * j + i] = (init - 32768.0) / 16384.0;
    }
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) b[i] = b[i] + a[static_cast<size_t>(lda) * j + i];
  const auto system = a;
  const auto rhs = b;
  std::vector<int> ipvt(n);
  int info = -1;
  ref::factor(a.data(), lda, n, ipvt.data(), &info);
  ASSERT_EQ(0, info);
  ref::solve(a.data(), lda, n, ipvt.data(), b.data());
  double resid = 0.0, normx = 0.0, smallest = 1.0;
  for (int i = 0; i < n; i++) {
    double r = -rhs[i];
    for (int j = 0; j < n; j++) r = r + system[static_cast<size_t>(lda) * j + i] * b[j];
    resid = std::max(resid, std::fabs(r));
    smallest = std::min(smallest, std::fabs(r));
    normx = std::max(normx, std::fabs(b[i]));
  }
  // The figures that follow from that, to every digit; the smallest component lies far below
  // the largest, so a check that kept the wrong end cannot pass.
  EXPECT_EQ(7.4162898044960457e-14, resid);
  EXPECT_EQ(1.0000000000000684, normx);
  EXPECT_LT(smallest, resid / 4);

  kflops();
  EXPECT_EQ(resid, run_state::check.resid);
  EXPECT_EQ(normx, run_state::check.normx);
  EXPECT_EQ(std::ldexp(1.0, -52), run_state::check.eps);
}

}  // namespace
