// The residual check's routines: column grouping of the matrix-vector product and epslon.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kflops.hpp"

namespace {

// The expected grouping for an ncol, written out as explicit column ranges.
std::vector<std::pair<int, int>> groups_of(int ncol) {
  std::vector<std::pair<int, int>> g;
  const int lead = ncol % 16;
  int c = 0;
  for (int size : {1, 2, 4, 8})
    if (lead & size) {
      g.push_back({c, c + size});
      c += size;
    }
  for (; c + 16 <= ncol; c += 16) g.push_back({c, c + 16});
  return g;
}

TEST(Dmxpy, MatchesPerRowGroupedSums) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (int nrow : {0, 1, 5, 100})
    for (int ncol : {0, 1, 3, 17, 31, 100}) {
      const int ldm = nrow + 3;
      std::vector<double> m(static_cast<size_t>(ldm) * ncol), x(ncol), y(nrow + 1, 4.5);
      for (double& e : m) e = dist(gen);
      for (double& e : x) e = dist(gen);
      for (int i = 0; i < nrow; i++) y[i] = dist(gen);
      auto want = y;
      for (const auto& [c1, c2] : groups_of(ncol))
        for (int i = 0; i < nrow; i++) {
          double s = want[i];
          for (int j = c1; j < c2; j++) s = s + m[static_cast<size_t>(ldm) * j + i] * x[j];
          want[i] = s;
        }
      dmxpy(nrow, y.data(), ncol, ldm, x.data(), m.data());
      EXPECT_EQ(0, std::memcmp(want.data(), y.data(), y.size() * sizeof(double)))
          << "nrow " << nrow << " ncol " << ncol;
    }
}

TEST(Dmxpy, GroupingIsTheDocumentedOne) {
  using G = std::vector<std::pair<int, int>>;
  EXPECT_EQ((G{{0, 1}}), groups_of(1));
  EXPECT_EQ((G{{0, 1}, {1, 3}}), groups_of(3));
  EXPECT_EQ((G{{0, 1}, {1, 17}}), groups_of(17));
  EXPECT_EQ((G{{0, 1}, {1, 3}, {3, 7}, {7, 15}, {15, 31}}), groups_of(31));
  EXPECT_EQ(7u, groups_of(100).size());
}

// Every group covers its columns in ascending order and the groups follow one another, so each
// row gets the one ascending sum from y[i] over all columns: storing y between groups rounds
// nothing. Held to the plain loop on random cases of every grouping shape.
TEST(Dmxpy, EqualsThePlainAscendingSumPerRow) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (int ncol = 0; ncol <= 40; ncol++)
    for (int nrow : {1, 7, 100}) {
      std::vector<double> m(static_cast<size_t>(nrow) * ncol), x(ncol), y(nrow);
      for (double& e : m) e = dist(gen) * std::ldexp(1.0, static_cast<int>(gen() % 60) - 30);
      for (double& e : x) e = dist(gen);
      for (double& e : y) e = dist(gen);
      auto want = y;
      for (int i = 0; i < nrow; i++)
        for (int j = 0; j < ncol; j++)
          want[i] = want[i] + m[static_cast<size_t>(nrow) * j + i] * x[j];
      dmxpy(nrow, y.data(), ncol, nrow, x.data(), m.data());
      EXPECT_EQ(0, std::memcmp(want.data(), y.data(), y.size() * sizeof(double)))
          << "nrow " << nrow << " ncol " << ncol;
    }
  const double m[3] = {1.0, 1e16, -1e16};
  const double x[3] = {1.0, 1.0, 1.0};
  double y = 0.0;
  dmxpy(1, &y, 3, 1, x, m);
  EXPECT_EQ(((0.0 + 1.0) + 1e16) - 1e16, y);
}

TEST(Epslon, IsTheSpacingAboveOneScaled) {
  EXPECT_EQ(2.220446049250313e-16, epslon(1.0));
  EXPECT_EQ(3.0 * epslon(1.0), epslon(-3.0));
  EXPECT_EQ(0.0, epslon(0.0));
}

}  // namespace
