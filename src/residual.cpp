// The residual check's routines: the grouped matrix-vector product (through the kernel seam)
// and the precision estimate.
#include <cmath>

#include "kernels/kernels.hpp"
#include "kflops.hpp"

void dmxpy(int nrow, double* y, int ncol, int ldm, const double* x, const double* m) {
  kernels::active().mxpy(nrow, y, ncol, ldm, x, m);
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
