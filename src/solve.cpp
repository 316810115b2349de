// Factor and solve: Gaussian elimination with partial pivoting, and the level-1 vector kernels
// its inner loops are made of. Unit-stride work goes through the kernel seam; the strided
// forms and the transposed solve are plain loops here.
#include <cmath>

#include "kernels/kernels.hpp"
#include "kflops.hpp"

namespace {

// Start of a strided walk: a negative increment begins at the far end.
inline int first_index(int n, int inc) {
  return inc < 0 ? (1 - n) * inc : 0;
}

}  // namespace

void daxpy(int n, double da, const double* dx, int incx, double* dy, int incy) {
  if (n <= 0 || da == 0.0) return;
  if (incx == 1 && incy == 1) return kernels::active().axpy(n, da, dx, dy);
  int ix = first_index(n, incx);
  int iy = first_index(n, incy);
  for (int k = 0; k < n; k++) {
    dy[iy] = dy[iy] + da * dx[ix];
    ix += incx;
    iy += incy;
  }
}

double ddot(int n, const double* dx, int incx, const double* dy, int incy) {
  double sum = 0.0;
  if (n <= 0) return sum;
  if (incx == 1 && incy == 1) {
    for (int k = 0; k < n; k++) sum = sum + dx[k] * dy[k];
    return sum;
  }
  int ix = first_index(n, incx);
  int iy = first_index(n, incy);
  for (int k = 0; k < n; k++) {
    sum = sum + dx[ix] * dy[iy];
    ix += incx;
    iy += incy;
  }
  return sum;
}

void dscal(int n, double da, double* dx, int incx) {
  if (n <= 0) return;
  if (incx == 1) return kernels::active().scal(n, da, dx);
  // A non-positive increment never satisfies the bound, so it scales nothing.
  for (long index = 0; index < static_cast<long>(n) * incx; index += incx) dx[index] *= da;
}

int idamax(int n, const double* dx, int incx) {
  if (n < 1) return -1;
  // An increment of 0 or less would walk before the array; every such walk starts at dx[0],
  // so that element is the answer and nothing else is read.
  if (n == 1 || incx <= 0) return 0;
  if (incx == 1) return kernels::active().amax(n, dx);
  double dmax = std::fabs(dx[0]);
  int best = 0;
  // Strictly greater: ties keep the lowest position, and a NaN never compares greater.
  for (int k = 1; k < n; k++) {
    const double v = std::fabs(dx[static_cast<long>(k) * incx]);
    if (v > dmax) {
      best = k;
      dmax = v;
    }
  }
  return best;
}

void dgefa(double* a, int lda, int n, int* ipvt, int* info) {
  kernels::active().factor(a, lda, n, ipvt, info);
}

void dgesl(const double* a, int lda, int n, const int* ipvt, double* b, int job) {
  if (job == 0) return kernels::active().solve(a, lda, n, ipvt, b);
  // The transposed solve is a chain of dot products, each summed in ascending order.
  for (int k = 0; k < n; k++) {
    const double* colk = a + static_cast<long>(lda) * k;
    const double t = ddot(k, colk, 1, b, 1);
    b[k] = (b[k] - t) / colk[k];
  }
  for (int k = n - 2; k >= 0; k--) {
    const double* colk = a + static_cast<long>(lda) * k;
    b[k] = b[k] + ddot(n - k - 1, colk + k + 1, 1, b + k + 1, 1);
    const int l = ipvt[k];
    if (l != k) {
      const double t = b[l];
      b[l] = b[k];
      b[k] = t;
    }
  }
}
