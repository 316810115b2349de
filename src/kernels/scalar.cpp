// The plain scalar variant: the routines' loops written the obvious way. This is the form every
// other variant must match bit for bit.
#include <cmath>

#include "kernels.hpp"

namespace {

// Factors a matrix, solves with the factors, generates the test system and multiplies matrix by
// vector, with one variant object at the end gathering the entry points. In factor, amax picks
// each pivot row, scal turns the column below it into multipliers, and axpy adds them to each
// later column. solve needs the matrix and ipvt that factor left. No state is kept between calls.
void axpy(int n, double da, const double* dx, double* dy) {
  // The test affects results, not only speed: 0.0 times an infinity or NaN in dx would put a NaN
  // into dy.
  if (n <= 0 || da == 0.0) return;
  for (int k = 0; k < n; k++) dy[k] = dy[k] + da * dx[k];
}

void scal(int n, double da, double* dx) {
  for (int k = 0; k < n; k++) dx[k] = da * dx[k];
}

int amax(int n, const double* dx) {
  if (n < 1) return -1;
  double dmax = std::fabs(dx[0]);
  int best = 0;
  // Strictly greater: ties keep the lowest position, and a NaN never compares greater.
  for (int k = 1; k < n; k++) {
    const double v = std::fabs(dx[k]);
    if (v > dmax) {
      best = k;
      dmax = v;
    }
  }
  return best;
}

void factor(double* a, int lda, int n, int* ipvt, int* info) {
  *info = 0;
  for (int k = 0; k < n - 1; k++) {
    double* colk = a + static_cast<long>(lda) * k;
    // amax counts from row k, hence the + k; n - k is at least 2 here, so -1 cannot come back.
    const int l = amax(n - k, colk + k) + k;
    ipvt[k] = l;
    if (colk[l] == 0.0) {
      *info = k;
      continue;
    }
    if (l != k) {
      const double t = colk[l];
      colk[l] = colk[k];
      colk[k] = t;
    }
    // Multipliers are stored negated so that axpy can add: pivot 4 over 2 stores -0.5, and a row
    // holding 5 under a pivot-row 6 becomes 5 + 6 * -0.5 = 2.
    scal(n - k - 1, -1.0 / colk[k], colk + k + 1);
    for (int j = k + 1; j < n; j++) {
      double* colj = a + static_cast<long>(lda) * j;
      const double t = colj[l];
      if (l != k) {
        colj[l] = colj[k];
        colj[k] = t;
      }
      axpy(n - k - 1, t, colk + k + 1, colj + k + 1);
    }
  }
  ipvt[n - 1] = n - 1;
  if (a[static_cast<long>(lda) * (n - 1) + (n - 1)] == 0.0) *info = n - 1;
}

void solve(const double* a, int lda, int n, const int* ipvt, double* b) {
  // factor leaves earlier multiplier columns unswapped, so each interchange must come just before
  // its own step, not all up front.
  for (int k = 0; k < n - 1; k++) {
    const int l = ipvt[k];
    const double t = b[l];
    if (l != k) {
      b[l] = b[k];
      b[k] = t;
    }
    axpy(n - k - 1, t, a + static_cast<long>(lda) * k + k + 1, b + k + 1);
  }
  for (int k = n - 1; k >= 0; k--) {
    const double* colk = a + static_cast<long>(lda) * k;
    b[k] = b[k] / colk[k];
    axpy(k, -b[k], colk, b);
  }
}

void gen(double* a, int lda, int n, double* b, double* norma) {
  int init = 1325;
  *norma = 0.0;
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) {
      // init stays below 2^16, so 3125 * init stays below 2^31.
      init = 3125 * init % 65536;
      // Maps states 0 .. 65535 to -2 up to just below 2; the first state, 11857, gives about
      // -1.276.
      const double e = (init - 32768.0) / 16384.0;
      a[static_cast<long>(lda) * j + i] = e;
      *norma = e > *norma ? e : *norma;
    }
  }
  // With row sums as b, the exact solution is all ones, apart from rounding in the sums.
  for (int i = 0; i < n; i++) b[i] = 0.0;
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) b[i] = b[i] + a[static_cast<long>(lda) * j + i];
  }
}

// Adds columns c .. c+k-1 to y: per row, one running sum from y[i] over ascending columns,
// stored back once.
void add_columns(int nrow, double* y, int c, int k, int ldm, const double* x, const double* m) {
  for (int i = 0; i < nrow; i++) {
    double s = y[i];
    for (int j = c; j < c + k; j++) s = s + m[static_cast<long>(ldm) * j + i] * x[j];
    y[i] = s;
  }
}

// For ncol = 23 the groups are column 0, 1-2, 3-6, then 7-22.
void mxpy(int nrow, double* y, int ncol, int ldm, const double* x, const double* m) {
  if (ncol % 2 == 1) add_columns(nrow, y, 0, 1, ldm, x, m);
  if (ncol % 4 >= 2) add_columns(nrow, y, ncol % 4 - 2, 2, ldm, x, m);
  if (ncol % 8 >= 4) add_columns(nrow, y, ncol % 8 - 4, 4, ldm, x, m);
  if (ncol % 16 >= 8) add_columns(nrow, y, ncol % 16 - 8, 8, ldm, x, m);
  for (int c = ncol % 16; c + 15 < ncol; c += 16) add_columns(nrow, y, c, 16, ldm, x, m);
}

bool always() {
  return true;
}

}  // namespace

constinit const kernels::variant kernels::scalar_variant = {
    "scalar", kernels::isa::scalar, {0, 0}, always, axpy, scal, amax, factor, solve, gen, mxpy};
