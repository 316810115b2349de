// The kernel seam: the contract every instruction-set variant of the hot routines keeps, and
// the table they are chosen from.
//
// Every variant gives results identical bit for bit to the plain scalar variant: each product
// is rounded before it is added (no fused multiply-add), every element receives its updates in
// the same order as in the plain loops (elimination step k before k + 1; each dmxpy row over
// all columns in ascending order), and no sum is reassociated. Matrices are column-major with
// a leading dimension; unit strides only. Sizes of 0 or less do nothing (amax returns -1).
#pragma once

namespace kernels {

struct variant {
  const char* name;
  // Whether this CPU can run the variant; checked once, before the first use.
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

// One object per instruction set, each defined in that set's own file from the one generic
// form (vector_impl.hpp); scalar_variant holds the plain loops, the reference every other
// variant must match and the form the vector variants fall back on at their edges.
extern const variant avx512_variant;
extern const variant avx2_variant;
extern const variant scalar_variant;

// Tile shapes of a vector variant's trailing update, apart from its intrinsics.
struct tiling {
  int columns;  // register tile: columns ...
  int vectors;  // ... by vectors of rows
};

// Best first; the last entry is the plain scalar variant, which every CPU runs.
extern const variant* const table[];
extern const int table_size;

// The variant in use: the first supported entry of the table, chosen on first call.
const variant& active();

// Forces a variant (for tests and benchmarks); v must be supported.
void use(const variant& v);

}  // namespace kernels
