// The kernel seam: the contract every instruction-set variant of the hot routines keeps, and
// the table they are chosen from.
//
// Every variant gives results identical bit for bit to the plain scalar variant: each product
// is rounded before it is added (no fused multiply-add), every element receives its updates in
// the same order as in the plain loops (elimination step k before k + 1; each dmxpy row over
// all columns in ascending order), and no sum is reassociated. Matrices are column-major with
// a leading dimension; unit strides only. Sizes of 0 or less do nothing (amax returns -1).
#pragma once

#include "shape_list.hpp"

namespace kernels {

enum class isa { scalar, avx2, avx512 };

// Tile shape of a vector variant's trailing update, apart from its intrinsics.
struct tiling {
  int columns;  // register tile: columns ...
  int vectors;  // ... by vectors of rows
};

struct variant {
  // The instruction set and the tile shape, as "avx2/4x1"; "scalar" for the plain loops.
  const char* name;
  isa set;
  tiling tiles;  // {0, 0} for the plain loops
  // Whether this CPU can run the variant's instruction set; checked once, before the first use.
  bool (*supported)();

  // dy[k] := dy[k] + da * dx[k] for k = 0 .. n-1; returns at once when da == 0.0 (either sign).
  void (*axpy)(int n, double da, const double* dx, double* dy);
  // dx[k] := da * dx[k] for k = 0 .. n-1.
  void (*scal)(int n, double da, double* dx);
  // The first position of the largest |dx[k]|; a NaN never replaces the current best, and a NaN
  // at position 0 is never replaced. -1 for n < 1.
  int (*amax)(int n, const double* dx);
  // Gaussian elimination with partial pivoting in place, as the plain column-by-column loops
  // do it: the same pivots, swaps, multipliers, *info and factors. Needs n >= 1, lda >= n.
  void (*factor)(double* a, int lda, int n, int* ipvt, int* info);
  // Solves A*x = b with factor's output, b overwritten by x; no test for a zero diagonal.
  void (*solve)(const double* a, int lda, int n, const int* ipvt, double* b);
  // The fixed test matrix, its row sums in b and its largest element value in *norma.
  void (*gen)(double* a, int lda, int n, double* b, double* norma);
  // y := y + M*x, columns added in the groups of 1, 2, 4, 8, then 16. The groups follow one
  // another in ascending columns, so each row gets the one ascending sum from y[i]: the grouping
  // only sets how often y is stored, which changes no bit.
  void (*mxpy)(int nrow, double* y, int ncol, int ldm, const double* x, const double* m);
};

// One object per instruction set and compiled tile shape (shape_list.hpp), each defined in that
// set's own file from the one generic form (vector_impl.hpp); scalar_variant holds the plain
// loops, the reference every other variant must match and the form the vector variants fall
// back on at their edges.
#define KERNELS_DECLARE_SHAPE(set, columns, vectors) \
  extern const variant KERNELS_SHAPE_OBJECT(set, columns, vectors);
KERNELS_SHAPES(KERNELS_DECLARE_SHAPE)
#undef KERNELS_DECLARE_SHAPE
extern const variant scalar_variant;

// Every compiled variant, widest instruction set first; the last entry is the plain scalar
// variant, which every CPU runs.
extern const variant* const table[];
extern const int table_size;

// What start-up reads of the CPU: its vendor, family and model from CPUID (display family and
// model, extended fields included), and the instruction sets the CPU and the system can run.
enum class vendor { other, amd, intel };
struct cpu {
  vendor maker;
  int family, model;
  bool avx2, avx512;
};
cpu this_cpu();
// The display family and model of a CPUID leaf 1 signature (its eax), as the vendors give them.
void family_model(unsigned eax, int* family, int* model);
bool runs(const cpu& c, isa set);

// One line of the per-microarchitecture table (shapes.cpp): the variant to run on CPUs of this
// vendor, family and model range when they can run its instruction set, and the measurement
// that chose it. vendor::other with family 0 matches every CPU: the defaults.
struct family_entry {
  vendor maker;
  int family, model_lo, model_hi;
  const variant* v;
  const char* measured;
};
extern const family_entry families[];
extern const int families_size;

// The first entry of families that matches c, of the widest instruction set c runs; the plain
// scalar variant when none does.
const variant& choose(const cpu& c);

// The variant in use: choose(this_cpu()), made on first call.
const variant& active();

// Forces a variant (for tests and benchmarks); v must be supported.
void use(const variant& v);

}  // namespace kernels
