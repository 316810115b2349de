// The systems flopsmon-check solves, one run of a system through one kernel variant, the digest
// that stands for a run's bits, and the walk that names the first element two runs differ in.
#pragma once

#include <cstdint>
#include <string>

#include "kernels/kernels.hpp"

namespace check {

// The rating's shapes: order up to 100, leading dimensions 201 and 200.
constexpr int max_order = 100;
constexpr int leading_dimensions[2] = {201, 200};
constexpr int max_lda = 201;

// The fixed test system of the rating (kind fixed), or a seeded random one: kind uniform has
// entries in [-1, 1), kind integers small whole numbers, so pivot searches meet ties, columns
// meet zero multipliers and some matrices are singular.
enum class kind { fixed, uniform, integers };
struct system_spec {
  kind what;
  uint64_t seed;  // 0 for the fixed system
  int n;
};
system_spec fixed_system();
// Order and kind follow from the seed alone, so a seed names its system in any build; half the
// orders are the awkward ones of the vector widths (a lane short, a lane over, ...).
system_spec random_system(uint64_t seed);

// Everything one run computes, in storage of the largest shape (caller-owned, reused).
struct result {
  system_spec sys;
  int lda;
  double input[max_lda * max_order];  // the system as generated (by the variant, when fixed)
  double rhs[max_order];
  double norma;  // the generator's largest element; fixed system only
  double factors[max_lda * max_order];
  int ipvt[max_order];
  int info;
  double solution[max_order];
  double residual[max_order];  // A*x - b, by the variant's mxpy
  int padding_changed;         // elements of the padding rows the run wrote over
};

// Generates the system with leading dimension lda, then factors, solves and forms the residual
// with v, each through the variant's own function.
void run(const kernels::variant& v, const system_spec& s, int lda, result& r);

// A 64-bit digest of the run's bits, independent of lda: every NaN counts as one, since which
// NaN an operation passes on may follow operand order. Each element enters through a
// bijective mix of its bits and its position, so a change in any one element always changes
// the digest.
uint64_t digest(const result& r);

// The first element in which found differs from expected (same system, any lda): its name, as
// "factor(3,7)", and both values' bits; count is the number of differing elements. False when
// they agree.
struct difference {
  std::string element;
  uint64_t expected, found;
  long count;
};
bool first_difference(const result& expected, const result& found, difference& d);

// The bits of a double, NaNs made one.
uint64_t canonical_bits(double x);

}  // namespace check
