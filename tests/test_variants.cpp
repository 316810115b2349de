// Every kernel variant this CPU supports against the plain scalar variant, bit for bit, on the
// generated system and on seeded random inputs of awkward sizes; and the start-up choice.
#include <cpuid.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernels.hpp"
#include "reference.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<int> variant_indices() {
  std::vector<int> v;
  for (int k = 0; k < kernels::table_size; k++) v.push_back(k);
  return v;
}

// "avx2/4x1" reads avx2_4x1: a test name takes letters, digits and underscores only.
std::string variant_name(const testing::TestParamInfo<int>& info) {
  std::string name = kernels::table[info.param]->name;
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

class Variant : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    v_ = kernels::table[GetParam()];
    if (!v_->supported()) GTEST_SKIP() << "this CPU lacks " << v_->name;
  }
  const kernels::variant* v_ = nullptr;
};

// Sizes around every vector width (4, 8), the tile heights (8, 16, 24), the panel width (8) and
// the fixed order.
const int kSizes[] = {0,  1,  2,  3,  4,  5,  7,  8,  9,  15, 16,  17, 23,
                      24, 25, 31, 32, 33, 47, 63, 64, 65, 99, 100, 101};

std::vector<double> random_vector(int n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-3.0, 3.0);
  std::vector<double> v(n + 1);
  for (double& e : v) e = dist(gen);
  return v;
}

TEST_P(Variant, Level1KernelsMatchPlain) {
  for (int n : kSizes) {
    const auto x = random_vector(n, 10 + n);
    for (double da : {1.5, -0.0, kNaN}) {
      auto y = random_vector(n, 20 + n), want = y;
      kernels::scalar_variant.axpy(n, da, x.data(), want.data());
      v_->axpy(n, da, x.data(), y.data());
      ASSERT_TRUE(ref::same_bits(want, y)) << "axpy n " << n << " da " << da;
      auto s = x, want_s = x;
      kernels::scalar_variant.scal(n, da, want_s.data());
      v_->scal(n, da, s.data());
      ASSERT_TRUE(ref::same_bits(want_s, s)) << "scal n " << n << " da " << da;
    }
    // Magnitude ties, a NaN at the front, a NaN in the middle and a maximum in the tail.
    for (int shape = 0; shape < 4 && n > 0; shape++) {
      auto v = x;
      v.pop_back();
      if (shape == 0) {
        v[n / 2] = 9.0;
        v[n - 1] = -9.0;
      }
      if (shape == 1) v[0] = kNaN;
      if (shape == 2) v[n / 3] = kNaN;
      if (shape == 3) v[n - 1] = 100.0;
      ASSERT_EQ(kernels::scalar_variant.amax(n, v.data()), v_->amax(n, v.data())) << "amax n " << n;
    }
  }
  EXPECT_EQ(-1, v_->amax(0, nullptr));
}

struct Matrix {
  int n, lda;
  std::vector<double> a;
};

// Random matrices, some with a zero column half-way (a skipped step and zero factors), some
// with a NaN, some with repeated rows (exact zeros appearing during elimination). The last kind
// keeps its pivots on the diagonal and has zero blocks, so that trailing columns meet zero
// factors in the first panel of a pair of 8-step panels alone (column n-3, rows 0-3 zero), in
// the second alone (column n-2, rows 8-15 zero, as are the first panel's multipliers there) and
// in both (column n-1); its -0.0 entries show a zero step that is made instead of skipped.
std::vector<Matrix> matrices() {
  std::vector<Matrix> out;
  uint32_t seed = 1;
  for (int n : kSizes) {
    if (n == 0) continue;
    for (int lda : {n, n + 1, n + 7}) {
      for (int kind = 0; kind < 5; kind++) {
        auto a = ref::random_matrix(n, lda, seed++);
        auto at = [&](int i, int j) -> double& { return a[static_cast<size_t>(lda) * j + i]; };
        if (kind == 1)
          for (int i = 0; i < n; i++) at(i, n / 2) = i % 3 ? 0.0 : -0.0;
        if (kind == 2) at(n / 2, n / 3) = kNaN;
        if (kind == 3)
          for (int j = 0; j < n; j++) at(n - 1, j) = at(0, j);
        if (kind == 4) {
          for (int k = 0; k < n; k++) at(k, k) = 4.0 * n + k;
          for (int i = 8; i < 16 && i < n; i++)
            for (int j = 0; j < 8 && j < n; j++) at(i, j) = 0.0;
          for (int i = 0; i < n; i++) {
            if (n > 16 && i < 4) at(i, n - 3) = 0.0;
            if (n > 16 && i >= 8 && i < 16) at(i, n - 2) = 0.0;
            at(i, n - 1) = i % 2 ? -0.0 : 0.0;
            if (n > 16 && i % 5 == 4) at(i, n - 3) = at(i, n - 2) = -0.0;
          }
        }
        out.push_back({n, lda, a});
      }
    }
  }
  return out;
}

TEST_P(Variant, FactorAndSolveMatchPlain) {
  for (const Matrix& m : matrices()) {
    auto want = m.a, got = m.a;
    std::vector<int> want_p(m.n, -1), got_p(m.n, -2);
    int want_info = -1, got_info = -2;
    kernels::scalar_variant.factor(want.data(), m.lda, m.n, want_p.data(), &want_info);
    v_->factor(got.data(), m.lda, m.n, got_p.data(), &got_info);
    ASSERT_EQ(want_info, got_info) << "n " << m.n << " lda " << m.lda;
    ASSERT_EQ(want_p, got_p) << "n " << m.n << " lda " << m.lda;
    ASSERT_TRUE(ref::same_bits(want, got)) << "n " << m.n << " lda " << m.lda;
    auto b = random_vector(m.n, 99), want_b = b;
    kernels::scalar_variant.solve(want.data(), m.lda, m.n, want_p.data(), want_b.data());
    v_->solve(got.data(), m.lda, m.n, got_p.data(), b.data());
    ASSERT_TRUE(ref::same_bits(want_b, b)) << "solve n " << m.n << " lda " << m.lda;
  }
}

// Factors that are exactly zero must leave the rows alone in the solve, as the plain loop's
// skipped updates do, even where their columns hold an infinity (0 x inf would be a NaN): b is
// zero but in its last row, the last column is zero above its diagonal, and every other column
// holds an infinity above and below it.
TEST_P(Variant, SolveSkipsZeroFactors) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (int n : kSizes) {
    if (n < 2) continue;
    for (bool pivots : {false, true}) {
      const int lda = n + 1;
      std::vector<double> a(static_cast<size_t>(lda) * n, 0.5);
      std::vector<int> ipvt(n);
      std::mt19937 gen(n);
      for (int k = 0; k < n; k++) {
        double* col = a.data() + static_cast<size_t>(lda) * k;
        col[k] = 1.0 + k;
        if (k + 1 < n) {
          col[k + 1 + k % (n - k - 1)] = kInf;  // below the diagonal
          if (k > 0) col[k / 2] = kInf;         // above it
        } else {
          for (int i = 0; i < k; i++) col[i] = 0.0;
        }
        ipvt[k] = pivots && k + 1 < n ? k + static_cast<int>(gen() % (n - k)) : k;
      }
      std::vector<double> b(n, 0.0), want_b;
      b[n - 1] = 3.0;
      want_b = b;
      kernels::scalar_variant.solve(a.data(), lda, n, ipvt.data(), want_b.data());
      v_->solve(a.data(), lda, n, ipvt.data(), b.data());
      ASSERT_TRUE(ref::same_bits(want_b, b)) << "n " << n << " pivots " << pivots;
    }
  }
}

TEST_P(Variant, GeneratedSystemMatchesPlain) {
  for (int n : {1, 3, 4, 8, 9, 17, 100, 200})
    for (int lda : {n, n + 1, 201}) {
      if (lda < n) continue;
      std::vector<double> want(static_cast<size_t>(lda) * n, 0.25), got = want;
      std::vector<double> want_b(n + 1, 5.0), got_b = want_b;
      double want_norm = -1.0, got_norm = -2.0;
      kernels::scalar_variant.gen(want.data(), lda, n, want_b.data(), &want_norm);
      v_->gen(got.data(), lda, n, got_b.data(), &got_norm);
      ASSERT_EQ(0, std::memcmp(want.data(), got.data(), want.size() * sizeof(double)))
          << "n " << n << " lda " << lda;
      ASSERT_EQ(0, std::memcmp(want_b.data(), got_b.data(), want_b.size() * sizeof(double)));
      ASSERT_EQ(want_norm, got_norm);
    }
  // The whole rating workload: generate, factor, solve on the fixed system.
  for (int lda : {201, 200}) {
    std::vector<double> want(static_cast<size_t>(lda) * 100), got = want, wb(100), gb(100);
    std::vector<int> wp(100), gp(100);
    double norm;
    int info;
    kernels::scalar_variant.gen(want.data(), lda, 100, wb.data(), &norm);
    kernels::scalar_variant.factor(want.data(), lda, 100, wp.data(), &info);
    kernels::scalar_variant.solve(want.data(), lda, 100, wp.data(), wb.data());
    v_->gen(got.data(), lda, 100, gb.data(), &norm);
    v_->factor(got.data(), lda, 100, gp.data(), &info);
    v_->solve(got.data(), lda, 100, gp.data(), gb.data());
    EXPECT_EQ(0, std::memcmp(want.data(), got.data(), want.size() * sizeof(double)));
    EXPECT_EQ(wp, gp);
    EXPECT_EQ(0, std::memcmp(wb.data(), gb.data(), wb.size() * sizeof(double)));
  }
}

TEST_P(Variant, MatrixVectorProductMatchesPlain) {
  for (int nrow : {0, 1, 3, 4, 7, 8, 9, 100})
    for (int ncol : {0, 1, 2, 3, 5, 15, 16, 17, 31, 100}) {
      const int ldm = nrow + 2;
      auto m = random_vector(ldm * ncol, nrow * 131 + ncol);
      const auto x = random_vector(ncol, 3);
      auto y = random_vector(nrow, 4), want = y;
      kernels::scalar_variant.mxpy(nrow, want.data(), ncol, ldm, x.data(), m.data());
      v_->mxpy(nrow, y.data(), ncol, ldm, x.data(), m.data());
      ASSERT_TRUE(ref::same_bits(want, y)) << "nrow " << nrow << " ncol " << ncol;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Variant, testing::ValuesIn(variant_indices()), variant_name);

// Every compiled shape is in the table once, each vector shape under its instruction set's and
// its tiling's name.
TEST(VariantTable, NamesEveryCompiledShapeOnce) {
  std::vector<std::string> names;
  for (int k = 0; k < kernels::table_size; k++) {
    const kernels::variant& v = *kernels::table[k];
    names.push_back(v.name);
    if (v.set == kernels::isa::scalar) continue;
    const std::string prefix = v.set == kernels::isa::avx512 ? "avx512/" : "avx2/";
    EXPECT_EQ(prefix + std::to_string(v.tiles.columns) + "x" + std::to_string(v.tiles.vectors),
              names.back());
  }
#define SHAPE_NAME(set, columns, vectors) KERNELS_SHAPE_NAME(set, columns, vectors),
  const std::vector<std::string> want = {KERNELS_SHAPES(SHAPE_NAME) "scalar"};
#undef SHAPE_NAME
  EXPECT_EQ(want, names);
}

// A field of the first processor in /proc/cpuinfo, the kernel's own reading of CPUID; empty
// when there is none.
std::string cpuinfo_field(const std::string& key) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (name == key) return colon + 2 <= line.size() ? line.substr(colon + 2) : "";
  }
  return "";
}

std::string trimmed(std::string s) {
  const size_t first = s.find_first_not_of(" \t"), last = s.find_last_not_of(" \t");
  return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

// The processor brand string of CPUID leaves 0x80000002-4, trimmed; empty when there is none.
std::string brand_string() {
  unsigned regs[12] = {};
  if (__get_cpuid_max(0x80000000, nullptr) < 0x80000004) return "";
  for (unsigned leaf = 0; leaf < 3; leaf++)
    __get_cpuid(0x80000002 + leaf, &regs[4 * leaf], &regs[4 * leaf + 1], &regs[4 * leaf + 2],
                &regs[4 * leaf + 3]);
  char text[sizeof regs + 1] = {};
  std::memcpy(text, regs, sizeof regs);
  return trimmed(text);
}

// What start-up reads of this CPU, against what the kernel and the compiler say of it.
TEST(VariantChoice, ReadsThisCpu) {
  const kernels::cpu c = kernels::this_cpu();
  __builtin_cpu_init();
  EXPECT_EQ(__builtin_cpu_supports("avx2") != 0, c.avx2);
  EXPECT_EQ(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f"), c.avx512);
  EXPECT_EQ(__builtin_cpu_is("amd") != 0, c.maker == kernels::vendor::amd);
  EXPECT_EQ(__builtin_cpu_is("intel") != 0, c.maker == kernels::vendor::intel);
  for (int k = 0; k < kernels::table_size; k++)
    EXPECT_EQ(kernels::table[k]->supported(), kernels::runs(c, kernels::table[k]->set))
        << kernels::table[k]->name;
  const std::string family = cpuinfo_field("cpu family"), model = cpuinfo_field("model");
  if (family.empty() || model.empty()) GTEST_SKIP() << "no /proc/cpuinfo to compare with";
  // Under a user-mode emulator /proc/cpuinfo is the host's: the kernel's model name is the
  // CPUID brand string of the CPU it describes.
  if (trimmed(cpuinfo_field("model name")) != brand_string())
    GTEST_SKIP() << "/proc/cpuinfo describes another CPU (\"" << cpuinfo_field("model name")
                 << "\", CPUID says \"" << brand_string() << "\"): an emulator's host";
  EXPECT_EQ(std::stoi(family), c.family);
  EXPECT_EQ(std::stoi(model), c.model);
}

// Signatures of known parts, worked out by hand from their family, model and stepping.
TEST(VariantChoice, DecodesSignatures) {
  struct Case {
    unsigned eax;
    int family, model;
  } cases[] = {
      {0x00A10F11, 25, 17},  // AMD Zen 4, Genoa: extended family 10, extended model 1
      {0x00A00F11, 25, 1},   // AMD Zen 3, Milan
      {0x00B40F40, 26, 68},  // AMD Zen 5: family 26
      {0x00830F10, 23, 49},  // AMD Zen 2, Rome
      {0x000A0671, 6, 167},  // Intel family 6 with an extended model
      {0x00000F29, 15, 2},   // Intel family 15, no extension
      {0x00010543, 5, 4},    // base family 5: the extended model does not count
  };
  for (const Case& k : cases) {
    int family = -1, model = -1;
    kernels::family_model(k.eax, &family, &model);
    EXPECT_EQ(k.family, family) << std::hex << k.eax;
    EXPECT_EQ(k.model, model) << std::hex << k.eax;
  }
}

TEST(VariantChoice, StartUpTakesThisCpusEntry) {
  const kernels::variant& chosen = kernels::choose(kernels::this_cpu());
  EXPECT_STREQ(chosen.name, kernels::active().name);
  EXPECT_TRUE(chosen.supported());
  __builtin_cpu_init();
  const kernels::isa widest = __builtin_cpu_supports("avx512f") ? kernels::isa::avx512
                              : __builtin_cpu_supports("avx2")  ? kernels::isa::avx2
                                                                : kernels::isa::scalar;
  EXPECT_EQ(widest, kernels::active().set) << kernels::active().name;
}

struct ChoiceCase {
  const char* label;
  kernels::cpu c;
  const char* want;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << c.label;
}

std::string choice_name(const testing::TestParamInfo<ChoiceCase>& info) {
  return info.param.label;
}

class Choice : public testing::TestWithParam<ChoiceCase> {};

// CPUs by vendor, family and model, with and without their wider instruction sets (a virtual
// machine may hide AVX-512), and the entry each must get.
TEST_P(Choice, PicksTheFamilysEntry) {
  EXPECT_STREQ(GetParam().want, kernels::choose(GetParam().c).name);
}

using kernels::vendor;
INSTANTIATE_TEST_SUITE_P(
    Families, Choice,
    testing::Values(
        ChoiceCase{"zen4_genoa", {vendor::amd, 25, 17, true, true}, "avx512/8x1"},
        ChoiceCase{"zen4_genoa_avx2", {vendor::amd, 25, 17, true, false}, "avx2/4x1"},
        ChoiceCase{"zen4_raphael", {vendor::amd, 25, 0x61, true, true}, "avx512/8x1"},
        ChoiceCase{"zen4_bergamo", {vendor::amd, 25, 0xa0, true, true}, "avx512/8x1"},
        ChoiceCase{"zen5_turin", {vendor::amd, 26, 2, true, true}, "avx512/8x1"},
        ChoiceCase{"zen5_turin_avx2", {vendor::amd, 26, 2, true, false}, "avx2/4x1"},
        ChoiceCase{"zen5_granite_ridge", {vendor::amd, 26, 0x44, true, true}, "avx512/8x3"},
        ChoiceCase{"zen3_milan", {vendor::amd, 25, 1, true, false}, "avx2/4x1"},
        ChoiceCase{"zen3_cezanne", {vendor::amd, 25, 0x50, true, false}, "avx2/4x1"},
        ChoiceCase{"zen3_gap", {vendor::amd, 25, 0x30, true, false}, "avx2/4x2"},
        ChoiceCase{"zen2", {vendor::amd, 23, 0x31, true, false}, "avx2/4x2"},
        ChoiceCase{"intel_avx512", {vendor::intel, 6, 167, true, true}, "avx512/8x3"},
        ChoiceCase{"intel_avx2", {vendor::intel, 6, 0x9e, true, false}, "avx2/4x2"},
        ChoiceCase{"amd_unknown_avx512", {vendor::amd, 99, 2, true, true}, "avx512/8x3"},
        // A range holds both its ends and nothing past them.
        ChoiceCase{"zen4_model_range_top", {vendor::amd, 25, 0x1f, true, true}, "avx512/8x1"},
        ChoiceCase{"zen3_model_range_top", {vendor::amd, 25, 0x0f, true, false}, "avx2/4x1"},
        ChoiceCase{"zen4_model_range_end", {vendor::amd, 25, 0x20, true, true}, "avx512/8x3"},
        ChoiceCase{"other_avx2", {vendor::other, 7, 1, true, false}, "avx2/4x2"},
        ChoiceCase{"zen4_no_vectors", {vendor::amd, 25, 17, false, false}, "scalar"},
        ChoiceCase{"baseline", {vendor::other, 0, 0, false, false}, "scalar"}),
    choice_name);

// Every line of the per-microarchitecture table names a compiled variant and says why.
TEST(Families, EveryLineNamesACompiledVariant) {
  for (int k = 0; k < kernels::families_size; k++) {
    const kernels::family_entry& e = kernels::families[k];
    bool listed = false;
    for (int t = 0; t < kernels::table_size; t++) listed = listed || kernels::table[t] == e.v;
    EXPECT_TRUE(listed) << k;
    EXPECT_LE(e.model_lo, e.model_hi) << k;
    EXPECT_GT(std::strlen(e.measured), 0u) << k;
  }
  const kernels::family_entry& last = kernels::families[kernels::families_size - 1];
  EXPECT_EQ(&kernels::scalar_variant, last.v);
  EXPECT_EQ(vendor::other, last.maker);
}

}  // namespace
