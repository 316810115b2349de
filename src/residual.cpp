// The residual check's routines: the grouped matrix-vector product and the precision estimate.
#include <cmath>

#include "kflops.hpp"

namespace {

// Adds columns c .. c+k-1 to y: per row, one running sum from y[i] over ascending columns,
// stored back once.
void add_columns(int nrow, double* y, int c, int k, int ldm, const double* x, const double* m) {
  for (int i = 0; i < nrow; i++) {
    double s = y[i];
    for (int j = c; j < c + k; j++) s = s + m[static_cast<long>(ldm) * j + i] * x[j];
    y[i] = s;
  }
}

}  // namespace

void dmxpy(int nrow, double* y, int ncol, int ldm, const double* x, const double* m) {
  if (ncol % 2 == 1) add_columns(nrow, y, 0, 1, ldm, x, m);
  if (ncol % 4 >= 2) add_columns(nrow, y, ncol % 4 - 2, 2, ldm, x, m);
  if (ncol % 8 >= 4) add_columns(nrow, y, ncol % 8 - 4, 4, ldm, x, m);
  if (ncol % 16 >= 8) add_columns(nrow, y, ncol % 16 - 8, 8, ldm, x, m);
  for (int c = ncol % 16; c + 15 < ncol; c += 16) add_columns(nrow, y, c, 16, ldm, x, m);
}

double epslon(double x) {
  // 4/3 is not exact in binary; three times its excess over 1 misses 1 by one unit in the
  // last place. volatile keeps the compiler from folding this to a constant.
  volatile double f = 4.0 / 3.0;
  double eps = 0.0;
  while (eps == 0.0) {
    const double g = f - 1.0;
    const double h = (g + g) + g;
    eps = std::fabs(h - 1.0);
  }
  return eps * std::fabs(x);
}
