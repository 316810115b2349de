// flopsmon-check's parts: the fixed answer against loops written here, the digest and the
// element walk, the seeded systems, the judgement across CPUs, the options and the metrics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include "fixed_answer.hpp"
#include "options.hpp"
#include "outputs.hpp"
#include "reference.hpp"
#include "sweep.hpp"

namespace {

using check::result;

// The fixed system's answer by the obvious loops: the rating's generator, the plain factor and
// solve, the residual summed per row in ascending columns from -b.
std::unique_ptr<result> plain_fixed(int lda) {
  // The result holds its matrices as arrays inside the struct, over 150 KB each, so it lives on
  // the heap and not on a test's stack.
  auto r = std::make_unique<result>();
  const int n = check::max_order;
  r->sys = check::fixed_system();
  r->lda = lda;
  // The first step gives 3125 * 1325 % 65536 = 11857, so the first entry is (11857 - 32768) /
  // 16384, about -1.276. Entries lie in [-2, 2), and the product stays below 2^28, so an int holds
  // it.
  int init = 1325;
  r->norma = 0.0;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      init = 3125 * init % 65536;
      const double e = (init - 32768.0) / 16384.0;
      // Column-major: column j starts at lda * j. The generator runs down each column before the
      // next, so swapping the loops would give another matrix.
      r->input[lda * j + i] = e;
      // The comparison is signed and starts from 0, so a large negative entry does not raise
      // norma.
      if (e > r->norma) r->norma = e;
    }
  for (int i = 0; i < n; i++) r->rhs[i] = 0.0;
  // The right-hand side is each row's sum, which makes the exact solution all ones. Entries are
  // multiples of 1/16384 and the sums stay within 200, so these additions do not round.
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) r->rhs[i] = r->rhs[i] + r->input[lda * j + i];
  // The factor and the solve work in place, so they get copies; the residual below still needs the
  // untouched matrix and right-hand side.
  std::memcpy(r->factors, r->input, sizeof r->factors);
  std::memcpy(r->solution, r->rhs, sizeof r->solution);
  ref::factor(r->factors, lda, n, r->ipvt, &r->info);
  ref::solve(r->factors, lda, n, r->ipvt, r->solution);
  // Floating-point addition is not associative: starting from 0 and subtracting b last, or taking
  // the columns in another order, could change the last bits, and the comparison is bit for bit.
  for (int i = 0; i < n; i++) {
    double s = -r->rhs[i];
    for (int j = 0; j < n; j++) s = s + r->input[lda * j + i] * r->solution[j];
    r->residual[i] = s;
  }
  // There is no padding check in these loops; 0 is what a run that leaves the padding alone must
  // report.
  r->padding_changed = 0;
  return r;
}

// One constant has to match at each leading dimension, so the digest must not depend on where the
// columns lie in memory.
TEST(FixedAnswer, IsWhatThePlainLoopsGive) {
  for (int lda : check::leading_dimensions) {
    auto r = plain_fixed(lda);
    EXPECT_EQ(check::digest(*r), check::fixed_answer) << "lda " << lda;
    // The system it stands for: the solution all ones to within rounding, info 0.
    EXPECT_EQ(r->info, 0);
    // This only shows that the system was built and solved sensibly. The digest above is what pins
    // the exact bits.
    for (int i = 0; i < check::max_order; i++) ASSERT_NEAR(r->solution[i], 1.0, 1e-12);
  }
}

// The parameter is a pointer into the kernels' table, so a variant added to that table is tested
// without a change here.
class Variants : public ::testing::TestWithParam<const kernels::variant*> {};

// Every variant, run as the check runs it, gives the fixed answer and the plain loops' bits.
TEST_P(Variants, GiveTheFixedAnswer) {
  const kernels::variant& v = *GetParam();
  // Calling a kernel whose instructions the CPU lacks would kill the whole test program, so the
  // test is reported as skipped and not as passed.
  if (!v.supported()) GTEST_SKIP() << v.name << " does not run on this CPU";
  for (int lda : check::leading_dimensions) {
    auto got = std::make_unique<result>();
    check::run(v, check::fixed_system(), lda, *got);
    check::difference d;
    // The expected result goes first and the found one second; d takes its values in that order.
    // The walk comes before the digest because it can name the element that differs.
    EXPECT_FALSE(check::first_difference(*plain_fixed(lda), *got, d))
        << d.element << " " << std::hex << d.expected << " " << d.found;
    EXPECT_EQ(check::digest(*got), check::fixed_answer);
  }
}

// Random systems of every order and both kinds agree with the plain variant, at both leading
// dimensions: no false finding over many seeds.
TEST_P(Variants, AgreeWithThePlainLoopsOnRandomSystems) {
  const kernels::variant& v = *GetParam();
  if (!v.supported()) GTEST_SKIP() << v.name << " does not run on this CPU";
  // Both results are reused for all seeds, so whatever a larger system left beyond the present
  // order must not count in the walk or the digest.
  auto want = std::make_unique<result>(), got = std::make_unique<result>();
  for (uint64_t seed = 0; seed < 600; seed++) {
    const check::system_spec s = check::random_system(seed);
    check::run(kernels::scalar_variant, s, 201, *want);
    // The two sides differ in leading dimension on purpose. A column of 200 doubles is 1600 bytes,
    // a multiple of 64, so all columns share one alignment; with 201 each column shifts by 8 bytes
    // more. The bits must be the same either way.
    check::run(v, s, 200, *got);
    check::difference d;
    ASSERT_FALSE(check::first_difference(*want, *got, d)) << "seed " << seed << " " << d.element;
    ASSERT_EQ(check::digest(*want), check::digest(*got)) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Check, Variants,
                         ::testing::ValuesIn(kernels::table, kernels::table + kernels::table_size),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in a test
                           // name, so "avx2/4x1" becomes "avx2_4x1". Two variants whose names
                           // differ only in that character would clash.
                           std::string s = info.param->name;
                           for (char& c : s)
                             if (c == '/') c = '_';
                           return s;
                         });

// One flipped bit anywhere is seen by the digest and named by the walk, with both values.
struct flip_case {
  const char* name;
  // The walk's own name for the place, row before column: input(5,3) is row 5 of column 3.
  const char* element;
  // A plain function pointer is enough, since the lambdas in the table capture nothing.
  void (*flip)(result&);
  uint64_t expected = 0, found = 0;  // 0, 0: bits differing in the one flipped bit
};
class SingleFlip : public ::testing::TestWithParam<flip_case> {};

// Copying the bytes is the defined way to read a double's bits; reading through a cast pointer
// would break the aliasing rules.
uint64_t bits_of(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}
void flip_bit(double& x, int bit) {
  // The shift binds tighter than the exclusive or, so only the given bit changes. Bit 0 turns 1.0,
  // 0x3ff0000000000000, into 0x3ff0000000000001.
  uint64_t u = bits_of(x) ^ uint64_t { 1 } << bit;
  std::memcpy(&x, &u, sizeof u);
}

TEST_P(SingleFlip, ChangesTheDigestAndIsNamed) {
  const flip_case& c = GetParam();
  // The flips below compute their indices with a stride of 201, so both results must have that
  // leading dimension; with 200 they would hit another element than the one named.
  auto good = plain_fixed(201), bad = plain_fixed(201);
  c.flip(*bad);
  EXPECT_NE(check::digest(*good), check::digest(*bad));
  check::difference d;
  ASSERT_TRUE(check::first_difference(*good, *bad, d));
  EXPECT_EQ(d.element, c.element);
  // A flip in one element must not spread: nothing is recomputed from the damaged value, so the
  // walk counts exactly one difference.
  EXPECT_EQ(d.count, 1);
  // Either value being nonzero selects the exact comparison, as for info with 0 and 1. For the
  // flipped doubles and the pivot the values are not written out, and only their difference in bit
  // 0 is checked.
  if (c.expected != 0 || c.found != 0) {
    EXPECT_EQ(d.expected, c.expected);
    EXPECT_EQ(d.found, c.found);
  } else {
    EXPECT_EQ(d.expected ^ d.found, uint64_t{1});
  }
}

// The cases touch each part of a result, and for the factor both its first and its last element,
// so a walk that stops one row or column short fails. Element (5,3) of the input is at 201 * 3 + 5
// = 608.
INSTANTIATE_TEST_SUITE_P(
    Check, SingleFlip,
    ::testing::Values(
        flip_case{"input", "input(5,3)", [](result& r) { flip_bit(r.input[201 * 3 + 5], 0); }},
        flip_case{"rhs", "rhs[99]", [](result& r) { flip_bit(r.rhs[99], 0); }},
        flip_case{"norma", "norma", [](result& r) { flip_bit(r.norma, 0); }},
        flip_case{"factor_first", "factor(0,0)", [](result& r) { flip_bit(r.factors[0], 0); }},
        flip_case{"factor_last", "factor(99,99)",
                  [](result& r) { flip_bit(r.factors[201 * 99 + 99], 0); }},
        flip_case{"pivot", "pivot[7]", [](result& r) { r.ipvt[7] ^= 1; }},
        flip_case{"info", "info", [](result& r) { r.info = 1; }, 0, 1},
        flip_case{"solution", "solution[50]", [](result& r) { flip_bit(r.solution[50], 0); }},
        flip_case{"residual", "residual[0]", [](result& r) { flip_bit(r.residual[0], 0); }},
        flip_case{"padding", "padding", [](result& r) { r.padding_changed = 1; }, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Digest, SameForBothLeadingDimensionsAndAnyNaN) {
  auto a = std::make_unique<result>(), b = std::make_unique<result>();
  for (uint64_t seed = 0; seed < 50; seed++) {
    check::run(kernels::scalar_variant, check::random_system(seed), 201, *a);
    check::run(kernels::scalar_variant, check::random_system(seed), 200, *b);
    ASSERT_EQ(check::digest(*a), check::digest(*b)) << "seed " << seed;
  }
  // Two NaNs with different sign and payload. Which NaN an operation yields may differ between
  // instruction sequences, so the digest has to count them all as one value.
  a->solution[0] = std::nan("");
  b->solution[0] = -std::nan("1");
  // After the loop both results hold the system of seed 49. These copies make sure that the rest
  // of the solution and the residual have the same bits, so only the two NaNs could separate the
  // digests. For order 1 the second copy is of zero bytes.
  for (int i = 0; i < a->sys.n; i++) b->residual[i] = a->residual[i];
  std::memcpy(b->solution + 1, a->solution + 1, sizeof(double) * (a->sys.n - 1));
  EXPECT_EQ(check::digest(*a), check::digest(*b));
}

// A factor that also stores into the rows between n and lda: the padding names it.
void factor_over_the_edge(double* a, int lda, int n, int* ipvt, int* info) {
  // The real factor runs first, so the elements of the system itself are right and only the stray
  // store is left to find.
  kernels::scalar_variant.factor(a, lda, n, ipvt, info);
  // Row n of the last column, just below the last element. Without the test for lda > n there
  // would be no padding there and the store would leave the column. The test expects this 0.0 to
  // be noticed, so the padding must hold something else beforehand.
  if (lda > n) a[static_cast<long>(lda) * (n - 1) + n] = 0.0;
}

TEST(Padding, AStoreBeyondTheOrderIsAMismatch) {
  // A copy of the scalar variant with one function replaced, so the two runs below differ in the
  // factor alone.
  kernels::variant careless = kernels::scalar_variant;
  careless.factor = factor_over_the_edge;
  auto good = std::make_unique<result>(), bad = std::make_unique<result>();
  // Orders go up to 100, so a leading dimension of 200 leaves at least 100 rows of padding for
  // either seed.
  for (uint64_t seed : {3u, 4u}) {
    const check::system_spec s = check::random_system(seed);
    check::run(kernels::scalar_variant, s, 200, *good);
    check::run(careless, s, 200, *bad);
    EXPECT_EQ(good->padding_changed, 0);
    EXPECT_EQ(bad->padding_changed, 1);
    // No element of the system differs here, so the digest has to take in the padding flag as
    // well.
    EXPECT_NE(check::digest(*good), check::digest(*bad));
    check::difference d;
    ASSERT_TRUE(check::first_difference(*good, *bad, d));
    // The first difference being the padding also shows that the walk found the factor, solution
    // and residual equal.
    EXPECT_EQ(d.element, "padding");
  }
}

TEST(RandomSystems, FollowTheSeedAndCoverTheAwkwardShapes) {
  std::set<int> orders;
  int integers = 0;
  for (uint64_t seed = 0; seed < 4000; seed++) {
    const check::system_spec s = check::random_system(seed);
    ASSERT_GE(s.n, 1);
    ASSERT_LE(s.n, check::max_order);
    orders.insert(s.n);
    // The comparison adds 1 for a system of integers and 0 for another.
    integers += s.what == check::kind::integers;
    // Asked again for the same seed, the function must answer the same, or a reported seed could
    // not be used to repeat a system.
    const check::system_spec again = check::random_system(seed);
    ASSERT_EQ(again.n, s.n);
    ASSERT_EQ(again.what, s.what);
  }
  // With orders limited to 1 to 100 above, 100 distinct ones means that each occurs.
  EXPECT_EQ(orders.size(), 100u);
  // The bounds lie evenly around 1000, a quarter of the 4000 seeds. The seeds are fixed, so the
  // count is the same on each run and the test cannot fail by chance.
  EXPECT_GT(integers, 600);
  EXPECT_LT(integers, 1400);
  // The same seed gives the same matrix, whoever generates it.
  auto a = std::make_unique<result>(), b = std::make_unique<result>();
  check::run(kernels::scalar_variant, check::random_system(77), 201, *a);
  check::run(kernels::scalar_variant, check::random_system(77), 201, *b);
  // Both runs use the same leading dimension, so the whole array can be compared, the rows beyond
  // the order included.
  EXPECT_EQ(0, std::memcmp(a->input, b->input, sizeof a->input));
  check::run(kernels::scalar_variant, check::random_system(78), 201, *b);
  // Only the columns of the first system are compared, so the difference is not merely one of
  // unused columns at the end.
  EXPECT_NE(0, std::memcmp(a->input, b->input, sizeof(double) * 201 * a->sys.n));
}

TEST(Rounds, TheFixedSystemFirstAndEveryEighth) {
  // Fixed rounds use up no seed, so the random ones have consecutive seeds: round 7 has 500 + 6 =
  // 506, round 8 is fixed, and round 9 goes on with 507.
  EXPECT_EQ(check::round_system(500, 0).what, check::kind::fixed);
  EXPECT_EQ(check::round_system(500, 8).what, check::kind::fixed);
  EXPECT_EQ(check::round_system(500, 1).seed, 500u);
  EXPECT_EQ(check::round_system(500, 7).seed, 506u);
  EXPECT_EQ(check::round_system(500, 9).seed, 507u);
}

// The judgement from records alone: round 0 fixed, rounds 1 and 2 random; variants 0..2.
check::cpu_record record(int cpu, std::vector<uint64_t> majority,
                         std::vector<check::suspect> suspects = {}) {
  // Builds what one CPU would report: the majority digest of each round, indexed by round, and the
  // single runs that differed from it.
  check::cpu_record r;
  r.cpu = cpu;
  for (int v = 0; v < 3; v++) r.supported[v] = true;
  // The number of rounds follows from the digests given, so it must be read before the vector is
  // moved from.
  r.rounds = static_cast<long>(majority.size());
  r.majority = std::move(majority);
  r.suspects = std::move(suspects);
  return r;
}

// The wrong runs expected for one variant on one CPU, summed over all rounds. Cases leave decided
// at true unless the CPUs were evenly split.
struct blame {
  int cpu, variant;
  long runs;
  bool decided = true;
};
struct judge_case {
  const char* name;
  std::vector<check::cpu_record> recs;
  std::vector<blame> want;
  // How many random systems at least two CPUs ran. The fixed round is not counted: three rounds on
  // two CPUs give 2.
  long compared_across;
};
class Judge : public ::testing::TestWithParam<judge_case> {};

TEST_P(Judge, BlamesTheRightCpuAndVariant) {
  const judge_case& c = GetParam();
  // The records describe three variants, and 0xF1 stands for the digest that round 0 must have.
  const check::judgement j = check::judge(c.recs, 3, 0xF1);
  std::map<std::pair<int, int>, blame> got;
  for (const check::mismatch& m : j.mismatches) {
    auto& b = got[{m.cpu, m.variant}];
    // A new map entry starts with 0 runs, so each mismatch adds one to its CPU and variant. The
    // decided flag kept is that of the last mismatch.
    b = {m.cpu, m.variant, b.runs + 1, m.decided};
  }
  // With equal sizes and each wanted pair found below, no other CPU or variant can have been
  // blamed.
  ASSERT_EQ(got.size(), c.want.size());
  for (const blame& w : c.want) {
    ASSERT_TRUE((got.count({w.cpu, w.variant}))) << "cpu " << w.cpu << " variant " << w.variant;
    EXPECT_EQ((got[{w.cpu, w.variant}].runs), w.runs);
    EXPECT_EQ((got[{w.cpu, w.variant}].decided), w.decided);
  }
  EXPECT_EQ(j.compared_across, c.compared_across);
}

// Each variant counts two runs a round, so CPU 7, wrong in two rounds, has 4 for each variant. In
// a_right_dissenter variant 2 has only 1, as its other run gave the right 5. The fixed answer is
// known beforehand, so there two CPUs are enough for a decided verdict, while a split on a random
// round stays undecided.
INSTANTIATE_TEST_SUITE_P(
    Check, Judge,
    ::testing::Values(
        judge_case{"all_agree", {record(0, {0xF1, 5, 6}), record(1, {0xF1, 5, 6})}, {}, 2},
        judge_case{"one_cpu_alone", {record(4, {0xF1, 5, 6})}, {}, 0},
        // A run that disagreed on its own CPU, the rest of which agrees with the others.
        judge_case{"one_variant_on_one_cpu",
                   {record(0, {0xF1, 5, 6}), record(1, {0xF1, 5, 6}, {{2, 1, 0, 99}})},
                   {{1, 1, 1}},
                   2},
        // Every variant of CPU 7 wrong alike: it agrees with itself, not with the others.
        judge_case{"a_whole_cpu",
                   {record(0, {0xF1, 5, 6}), record(7, {0xF1, 55, 66}), record(9, {0xF1, 5, 6})},
                   {{7, 0, 4}, {7, 1, 4}, {7, 2, 4}},
                   2},
        judge_case{"the_fixed_answer",
                   {record(0, {0xF1, 5}), record(1, {0xBAD, 5})},
                   {{1, 0, 2}, {1, 1, 2}, {1, 2, 2}},
                   1},
        // CPU 1's majority is wrong; its one dissenting run gave the right bits.
        judge_case{
            "a_right_dissenter",
            {record(0, {0xF1, 5}), record(1, {0xF1, 55}, {{1, 2, 1, 5}}), record(2, {0xF1, 5})},
            {{1, 0, 2}, {1, 1, 2}, {1, 2, 1}},
            1},
        // Two CPUs that disagree: the first listed is taken, and the finding says undecided.
        judge_case{"an_even_split",
                   {record(0, {0xF1, 5}), record(1, {0xF1, 55})},
                   {{1, 0, 2, false}, {1, 1, 2, false}, {1, 2, 2, false}},
                   1},
        // A CPU that ran fewer rounds is compared on those it ran.
        judge_case{"fewer_rounds",
                   {record(0, {0xF1, 5, 6}), record(1, {0xF1}), record(2, {0xF1, 5, 66})},
                   {{2, 0, 2, false}, {2, 1, 2, false}, {2, 2, 2, false}},
                   2}),
    [](const auto& info) { return std::string(info.param.name); });

// A round two CPUs split on, which a third did not reach, is found, and once the third has run
// it, decided.
TEST(Judge, BreaksATieWithARunOnAnotherCpu) {
  std::vector<check::cpu_record> recs{record(0, {0xF1}), record(1, {0xF1, 55}),
                                      record(2, {0xF1, 5})};
  // Round 0 matches on all three CPUs; round 1 has one vote for 55 and one for 5, so it alone is
  // tied.
  EXPECT_EQ(check::tied_rounds(recs), std::vector<long>{1});
  // The extra digest is filed under its round number, apart from the majority list, because CPU 0
  // did not run that round in its normal course.
  recs[0].extra[1] = 5;
  EXPECT_TRUE(check::tied_rounds(recs).empty());
  const check::judgement j = check::judge(recs, 3, 0xF1);
  // Three variants with two runs each, all on CPU 1, whose 55 now stands against two votes for 5.
  ASSERT_EQ(j.mismatches.size(), 6u);
  for (const check::mismatch& m : j.mismatches) {
    EXPECT_EQ(m.cpu, 1);
    EXPECT_TRUE(m.decided);
  }
}

struct option_case {
  std::vector<std::string> args;
  check::parsed want;
  const char* error;  // part of the message
};
class Options : public ::testing::TestWithParam<option_case> {};

TEST_P(Options, ParseOrSayWhatIsWrong) {
  const option_case& c = GetParam();
  check::options o;
  std::string error;
  EXPECT_EQ(check::parse_options(c.args, o, error), c.want);
  EXPECT_NE(error.find(c.error), std::string::npos) << error;
}

// Several of these inputs would pass a bare call of the C library: strtod takes "nan", hexadecimal
// and leading spaces, and strtoull wraps "-5" round to a huge number. 18446744073709551616 is
// 2^64, one more than a 64-bit seed can hold.
INSTANTIATE_TEST_SUITE_P(
    Check, Options,
    ::testing::Values(
        option_case{{"--seconds", "0.5", "--cpu=0-2,5", "--seed", "0x10", "--json"},
                    check::parsed::run,
                    ""},
        option_case{{"--help"}, check::parsed::help, ""},
        option_case{{"--version"}, check::parsed::version, ""},
        option_case{{"--seconds", "0"}, check::parsed::error, "--seconds: '0'"},
        option_case{{"--seconds", "1e9"}, check::parsed::error, "up to 86400"},
        option_case{{"--seconds", "nan"}, check::parsed::error, "--seconds"},
        option_case{{"--seconds", "0x10"}, check::parsed::error, "--seconds: '0x10'"},
        option_case{{"--seconds", " 5"}, check::parsed::error, "--seconds"},
        option_case{{"--seconds"}, check::parsed::error, "needs a value"},
        option_case{{"--cpu", "3-1"}, check::parsed::error, "'3-1'"},
        option_case{{"--cpu", "1,,2"}, check::parsed::error, "''"},
        option_case{{"--cpu", "-1"}, check::parsed::error, "'-1'"},
        option_case{{"--cpu", "99999"}, check::parsed::error, "'99999'"},
        option_case{{"--seed", "-5"}, check::parsed::error, "--seed"},
        option_case{{"--seed", " 5"}, check::parsed::error, "--seed"},
        option_case{{"--seed", "0x"}, check::parsed::error, "--seed"},
        option_case{{"--seed", "0x-1"}, check::parsed::error, "--seed"},
        option_case{{"--seed", "12ab"}, check::parsed::error, "--seed"},
        option_case{{"--seed", "18446744073709551616"}, check::parsed::error, "--seed"},
        option_case{{"--prometheus="}, check::parsed::error, "file name"},
        option_case{{"--json=yes"}, check::parsed::error, "takes no value"},
        option_case{{"--frobnicate"}, check::parsed::error, "unknown option --frobnicate"},
        option_case{{"extra"}, check::parsed::error, "unexpected argument 'extra'"}));

TEST(Options, KeepTheirValues) {
  check::options o;
  std::string error;
  ASSERT_EQ(check::parse_options(
                {"--seconds=2.5", "--cpu", "4,0-2,1", "--seed", "0x10", "--prometheus", "m.prom"},
                o, error),
            check::parsed::run);
  EXPECT_EQ(o.seconds, 2.5);
  // The list comes out sorted and without repeats: "4,0-2,1" names CPU 1 twice but keeps it once.
  EXPECT_EQ(o.cpus, (std::vector<int>{0, 1, 2, 4}));
  EXPECT_TRUE(o.seed_given);
  EXPECT_EQ(o.seed, 16u);
  EXPECT_EQ(o.prometheus, "m.prom");
  // A seed typed back with a leading zero is still decimal.
  ASSERT_EQ(check::parse_options({"--seed", "0913842409147"}, o, error), check::parsed::run);
  // If the base were guessed from the prefix, the leading zero would mean octal and the 9 would
  // end the number at once.
  EXPECT_EQ(o.seed, 913842409147u);
}

// The outputs of a check in which variant 1 of CPU 3 went wrong once.
TEST(Outputs, NameTheCpuVariantSeedAndValues) {
  const kernels::variant* table[] = {&kernels::scalar_variant, &kernels::scalar_variant};
  kernels::variant renamed = kernels::scalar_variant;
  renamed.name = "avx2/4x1";
  // The table points at the local copy, which must outlive the list. No kernel is run in this
  // test, so one scalar kernel under two names is enough.
  table[1] = &renamed;
  const check::variant_list vs{table, 2};
  std::vector<check::cpu_record> recs(2);
  for (int k = 0; k < 2; k++) {
    recs[k].cpu = 2 + k;
    recs[k].supported[0] = recs[k].supported[1] = true;
    // Ten rounds at two runs each make 20 runs per variant, 40 per CPU and 80 in all; ten systems
    // in 2 seconds are the 5 a second expected below.
    recs[k].rounds = 10;
    recs[k].seconds = 2;
  }
  check::judgement j;
  j.compared_across = 8;
  j.mismatches.push_back({3, 4, 1, 1, 0xAA, 0xBB, true});
  // The finding copies the first mismatch, so that has to be pushed before this line. Its two
  // values are 1.0 and the next double above it, one bit apart.
  check::finding f{3,
                   1,
                   1,
                   j.mismatches[0],
                   check::random_system(41),
                   200,
                   true,
                   2,
                   {"factor(4,7)", 0x3FF0000000000000, 0x3FF0000000000001, 1}};
  const std::vector<check::finding> findings{f};
  const check::outcome o{recs, vs, j, findings, 38, 1700000000.5};
  // Which kind seed 41 gives is left to the generator, so the expected text takes the kind and the
  // order from the system itself.
  EXPECT_EQ(check::finding_line(f, vs),
            "cpu 3 avx2/4x1: wrong bits in 1 runs; first: random system seed 41 (" +
                std::string(f.sys.what == check::kind::fixed     ? ""
                            : f.sys.what == check::kind::uniform ? "uniform"
                                                                 : "integers") +
                ", n " + std::to_string(f.sys.n) +
                ", lda 200): factor(4,7) expected 0x3ff0000000000000 found 0x3ff0000000000001 "
                "(1 element differs; expected bits from cpu 2)\n");
  // The whole report is compared, so order and wording count too. Pairs without a mismatch still
  // get a line with 0, and a series does not vanish when all is well.
  EXPECT_EQ(check::prometheus_report(o),
            "# HELP flopsmon_check_runs Runs of one system through one kernel variant in the "
            "last check.\n"
            "# TYPE flopsmon_check_runs gauge\n"
            "flopsmon_check_runs{cpu=\"2\",variant=\"scalar\"} 20\n"
            "flopsmon_check_runs{cpu=\"2\",variant=\"avx2/4x1\"} 20\n"
            "flopsmon_check_runs{cpu=\"3\",variant=\"scalar\"} 20\n"
            "flopsmon_check_runs{cpu=\"3\",variant=\"avx2/4x1\"} 20\n"
            "# HELP flopsmon_check_mismatches Runs of the last check that gave other bits than "
            "expected.\n"
            "# TYPE flopsmon_check_mismatches gauge\n"
            "flopsmon_check_mismatches{cpu=\"2\",variant=\"scalar\"} 0\n"
            "flopsmon_check_mismatches{cpu=\"2\",variant=\"avx2/4x1\"} 0\n"
            "flopsmon_check_mismatches{cpu=\"3\",variant=\"scalar\"} 0\n"
            "flopsmon_check_mismatches{cpu=\"3\",variant=\"avx2/4x1\"} 1\n"
            "# HELP flopsmon_check_systems_per_second Systems the last check factored and solved "
            "a second, with every variant, on each CPU.\n"
            "# TYPE flopsmon_check_systems_per_second gauge\n"
            "flopsmon_check_systems_per_second{cpu=\"2\"} 5.0\n"
            "flopsmon_check_systems_per_second{cpu=\"3\"} 5.0\n"
            "# HELP flopsmon_check_last_complete_timestamp_seconds When the last complete check "
            "ended, in Unix seconds.\n"
            "# TYPE flopsmon_check_last_complete_timestamp_seconds gauge\n"
            "flopsmon_check_last_complete_timestamp_seconds 1700000000.500\n");
  const std::string text = check::text_report(o);
  EXPECT_NE(text.find("cpu 3: 10 systems in 2.00 s (5 a second), 2 variants, 40 runs, 1 wrong\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("flopsmon-check: 2 CPUs, 20 systems from seed 38, 8 compared across CPUs, "
                      "80 runs, 1 wrong on 1 CPU\n"),
            std::string::npos)
      << text;
  // The bit patterns are quoted strings: as JSON numbers they would exceed 2^53, and a reader that
  // keeps numbers as doubles would lose the one bit that differs.
  const std::string json = check::json_report(o);
  EXPECT_NE(json.find("\"cpu\":3,\"variant\":\"avx2/4x1\",\"runs\":1,\"system\":"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"element\":\"factor(4,7)\",\"expected\":\"0x3ff0000000000000\","
                      "\"found\":\"0x3ff0000000000001\""),
            std::string::npos)
      << json;
}

}  // namespace
