// The one header shared by the harness, the rating run, the solver and the residual check.
// Matrices are column-major: element (i, j) of a matrix with leading dimension ld is at
// a[ld * j + i], rows and columns counted from 0.
#pragma once

#include <cstdint>

// One complete rating run: returns the rating in kflops. Not reentrant.
int kflops();

// The process's user CPU time in seconds; system time is not included.
double second();

// Writes the fixed n x n test matrix into a, its row sums into b[0..n-1] and its largest
// element value (not magnitude, never below 0.0) into *norma.
void matgen(double* a, int lda, int n, double* b, double* norma);

// The rounding of a chosen rate to a rating: nearest integer, halves away from zero; anything
// that is not finite or does not fit 32 bits becomes INT32_MIN.
int32_t round_rating(double r);

// The smaller of the two averaged rates; on a tie or an unordered pair, the second (run 7).
double choose_rate(double rate3, double rate7);

// What one rating run leaves in module storage for anyone who wants to look at it.
namespace run_state {
// my_time[quantity][run]: runs 0..2 and 4..6 single, 3 and 7 averaged; the quantities are
// these rows, the rest of the table unused.
enum quantity { factor_time = 0, solve_time = 1, total_time = 2, rate = 3 };
extern double my_time[9][9];
// The figures of the residual check after run 0; the run itself never reads them.
struct check_figures {
  double resid;  // largest |component| of A*x - b
  double normx;  // largest |component| of x
  double eps;    // epslon(1.0)
};
extern check_figures check;
}  // namespace run_state

// Level-1 kernels. A negative increment walks the vector from its far end.
void daxpy(int n, double da, const double* dx, int incx, double* dy, int incy);
double ddot(int n, const double* dx, int incx, const double* dy, int incy);
void dscal(int n, double da, double* dx, int incx);
int idamax(int n, const double* dx, int incx);

// Gaussian elimination with partial pivoting, in place; ipvt[k] is the row exchanged with row k
// at step k; *info is 0, or the index of the last column whose pivot was exactly zero.
void dgefa(double* a, int lda, int n, int* ipvt, int* info);
// Solves with dgefa's factors: job 0 solves A*x = b, any other value trans(A)*x = b.
void dgesl(const double* a, int lda, int n, const int* ipvt, double* b, int job);

// y := y + M*x for an nrow x ncol matrix m, columns added in groups of up to sixteen.
void dmxpy(int nrow, double* y, int ncol, int ldm, const double* x, const double* m);
// The spacing of doubles just above 1.0, times |x|, computed at run time.
double epslon(double x);
