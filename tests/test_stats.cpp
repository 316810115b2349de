// The statistics unit on values worked out by hand: percentiles between ranks, for the
// integer ratings of the summary and the doubles of the plot alike, and medians of unsorted
// values of odd and even counts; order statistics selected without a copy against a sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "stats.hpp"

namespace {

// One row of the percentile table. The test reads sorted as already ascending and p as a fraction
// from 0 to 1, not a percentage.
struct PercentileCase {
  std::string name;
  std::vector<int32_t> sorted;
  double p;
  double want;
  // GoogleTest finds this friend by argument-dependent lookup and prints the case name in its
  // messages instead of the raw bytes of the struct.
  friend void PrintTo(const PercentileCase& c, std::ostream* os) { *os << c.name; }
};

class Percentile : public testing::TestWithParam<PercentileCase> {};

TEST_P(Percentile, InterpolatesBetweenTheClosestRanks) {
  const PercentileCase& c = GetParam();
  // EXPECT_EQ allows no tolerance, so each want must be the exact double the interpolation yields.
  EXPECT_EQ(c.want, report::percentile<int32_t>(c.sorted, c.p));
  // Every int32_t fits a double exactly, so both element types must give the same want.
  const std::vector<double> d(c.sorted.begin(), c.sorted.end());
  EXPECT_EQ(c.want, report::percentile<double>(d, c.p));
}

// Eleven values leave ten gaps, so the rank is p * 10: 0.05 gives 0.5, halfway from 40 to 45, or
// 42.5. Keep them ascending.
const std::vector<int32_t> kEleven{40, 45, 50, 60, 98, 99, 100, 100, 100, 101, 102};

// The rank is p * (n - 1), counted from 0. For five_p95 that is 3.8, so 4 + 0.8 * (5 - 4) = 4.8.
// An empty input must give 0.
INSTANTIATE_TEST_SUITE_P(
    Stats, Percentile,
    testing::Values(PercentileCase{"none", {}, 0.5, 0}, PercentileCase{"one", {7}, 0.05, 7},
                    PercentileCase{"two_median", {10, 20}, 0.5, 15},
                    PercentileCase{"two_p5", {10, 20}, 0.05, 10.5},
                    PercentileCase{"five_p0", {1, 2, 3, 4, 5}, 0, 1},
                    PercentileCase{"five_p95", {1, 2, 3, 4, 5}, 0.95, 4.8},
                    PercentileCase{"five_p100", {1, 2, 3, 4, 5}, 1, 5},
                    PercentileCase{"eleven_p5", kEleven, 0.05, 42.5},
                    PercentileCase{"eleven_median", kEleven, 0.5, 99},
                    PercentileCase{"eleven_p95", kEleven, 0.95, 101.5},
                    // The difference of the extremes passes 32 bits: it is taken in doubles.
                    PercentileCase{"extremes", {INT32_MIN, INT32_MAX}, 0.5, -0.5}),
    [](const testing::TestParamInfo<PercentileCase>& info) { return info.param.name; });

struct MedianCase {
  std::string name;
  std::vector<double> values;
  double want;
  friend void PrintTo(const MedianCase& c, std::ostream* os) { *os << c.name; }
};

class Median : public testing::TestWithParam<MedianCase> {};

TEST_P(Median, OfUnsortedValues) {
  // GetParam() returns a const reference; the copy keeps the listed values unchanged whatever the
  // call does to v.
  std::vector<double> v = GetParam().values;
  EXPECT_EQ(GetParam().want, report::median_of(v));
}

// An even count averages the two middle values once ordered: 4, 1, 3, 2 becomes 1, 2, 3, 4 and
// gives 2.5.
INSTANTIATE_TEST_SUITE_P(Stats, Median,
                         testing::Values(MedianCase{"none", {}, 0}, MedianCase{"one", {3}, 3},
                                         MedianCase{"odd", {9, 1, 5, 7, 2}, 5},
                                         MedianCase{"even", {4, 1, 3, 2}, 2.5},
                                         MedianCase{"even_ties", {5, 9, 5, 1}, 5},
                                         MedianCase{"even_across_zero", {1, -1}, 0},
                                         MedianCase{"descending", {6, 5, 4, 3, 2, 1}, 3.5}),
                         [](const testing::TestParamInfo<MedianCase>& info) {
                           // Test names must be unique within the suite and hold only letters,
                           // digits and underscores.
                           return info.param.name;
                         });

// Every rank of value sets that reach each digit of the selection: both signs and the
// extremes, ties, values that share their high digits, one value.
TEST(Stats, OrderStatisticsAreTheSortedValuesAtTheirRanks) {
  std::mt19937 rng(5);
  std::vector<std::vector<int32_t>> sets{{7}, {INT32_MAX, INT32_MIN, 0, -1, 1}, {3, 3, 3, 3}};
  std::vector<int32_t> wide, near, dups;
  for (int k = 0; k < 3000; k++) {
    wide.push_back(static_cast<int32_t>(rng()));
    near.push_back(11000000 + static_cast<int32_t>(rng() % 2048) - 1024);  // one high digit
    dups.push_back(static_cast<int32_t>(rng() % 5) - 2);
  }
  sets.push_back(wide);
  sets.push_back(near);
  sets.push_back(dups);
  for (const std::vector<int32_t>& v : sets) {
    std::vector<int32_t> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    std::vector<size_t> ranks;
    for (size_t r = 0; r < v.size(); r += 1 + v.size() / 97) ranks.push_back(r);
    ranks.push_back(v.size() - 1);
    ranks.push_back(0);  // out of order, and twice
    std::vector<int32_t> got(ranks.size());
    report::order_statistics(
        v.size(), [&](size_t i) { return v[i]; }, ranks, got);
    for (size_t j = 0; j < ranks.size(); j++)
      EXPECT_EQ(sorted[ranks[j]], got[j]) << "rank " << ranks[j] << " of " << v.size();
  }
}

}  // namespace
