// The rating run: generates the fixed test system, times factor and solve with the user-CPU
// clock on two leading dimensions, keeps the timing table and turns the slower averaged rate
// into the rating.
#include "kflops.hpp"

#include <sys/resource.h>

#include <cmath>
#include <cstdint>

#include "kernels/kernels.hpp"

// The run's named storage, its loop counter and sizes included, is static: zero at start,
// reused by every run, never allocated; a run's figures stay locals until its column of my_time
// takes them. The matrices start on a cache line: with the 200-row leading dimension every
// column then does, and the kernels' whole-vector loads and stores never straddle two lines
// (the factorisation took 24.7 us against 26.8 on a Xeon when the array sat 32 bytes off a
// line).
namespace run_state {
alignas(64) double a[200 * 201];
alignas(64) double aa[200 * 200];
double b[200];
double x[200];
int ipvt[200];
int info;
int lda;
int ldaa;
int n;
int ntimes;
int i;
int kflops;
double my_time[9][9];
struct rusage ru;
check_figures check;
}  // namespace run_state

using namespace run_state;

double second() {
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_usec) / 1.0e6 + static_cast<double>(ru.ru_utime.tv_sec);
}

void matgen(double* a, int lda, int n, double* b, double* norma) {
  kernels::active().gen(a, lda, n, b, norma);
}

int32_t round_rating(double r) {
  r = r > 0 ? r + 0.5 : r - 0.5;
  if (std::fabs(r) < 1.0) return 0;
  const double whole = std::trunc(std::fabs(r));
  if (!std::isfinite(whole) || whole > 2147483647.0) return INT32_MIN;
  const auto rating = static_cast<int32_t>(whole);
  return r < 0 ? -rating : rating;
}

double choose_rate(double rate3, double rate7) {
  return rate7 > rate3 ? rate3 : rate7;
}

namespace {

// The four quantities of one run, as its column of my_time holds them.
struct timing {
  double factor;  // seconds
  double solve;   // seconds
  double total;   // factor + solve
  double kflops;  // ops / (1.0e3 * total)
};

timing with_rate(double factor, double solve, double ops) {
  const double total = factor + solve;
  return {factor, solve, total, ops / (1.0e3 * total)};
}

void record(int run, const timing& t) {
  my_time[factor_time][run] = t.factor;
  my_time[solve_time][run] = t.solve;
  my_time[total_time][run] = t.total;
  my_time[rate][run] = t.kflops;
}

// Checks run 0's solution, left in b with the factors in a, against a fresh copy of the
// system: the residual is left in b.
check_figures residual_check() {
  double norma;
  for (i = 0; i < n; i++) x[i] = b[i];
  matgen(a, lda, n, b, &norma);
  for (i = 0; i < n; i++) b[i] = -b[i];
  dmxpy(n, b, n, lda, x, a);
  check_figures f{0.0, 0.0, 0.0};
  for (i = 0; i < n; i++) {
    f.resid = f.resid > std::fabs(b[i]) ? f.resid : std::fabs(b[i]);
    f.normx = f.normx > std::fabs(x[i]) ? f.normx : std::fabs(x[i]);
  }
  f.eps = epslon(1.0);
  return f;
}

// One timed factor and solve; the generation stays outside the timing.
timing single_run(double* m, int ld, double ops) {
  double norma;
  matgen(m, ld, n, b, &norma);
  double t = second();
  dgefa(m, ld, n, ipvt, &info);
  const double factor = second() - t;
  t = second();
  dgesl(m, ld, n, ipvt, b, 0);
  const double solve = second() - t;
  return with_rate(factor, solve, ops);
}

// ntimes factors, each after a regeneration whose time is measured and taken off, then ntimes
// solves chained on the same b and the last factors.
timing averaged_run(double* m, int ld, double ops) {
  double norma;
  ntimes = 500;
  double tm2 = 0.0;
  double t = second();
  for (i = 0; i < ntimes; i++) {
    const double tm = second();
    matgen(m, ld, n, b, &norma);
    tm2 = (second() + tm2) - tm;
    dgefa(m, ld, n, ipvt, &info);
  }
  const double factor = ((second() - t) - tm2) / ntimes;
  t = second();
  for (i = 0; i < ntimes; i++) dgesl(m, ld, n, ipvt, b, 0);
  const double solve = (second() - t) / ntimes;
  return with_rate(factor, solve, ops);
}

}  // namespace

int kflops() {
  lda = 201;
  ldaa = 200;
  n = 100;
  const double ops = (2.0 * (n * n * n)) / 3.0 + 2.0 * (n * n);

  // Runs 0 to 2 single and 3 averaged on a, then the same as 4 to 7 on aa; the check follows
  // the first single run, before any other run overwrites its solution.
  const timing first = single_run(a, lda, ops);
  check = residual_check();
  record(0, first);
  record(1, single_run(a, lda, ops));
  record(2, single_run(a, lda, ops));
  record(3, averaged_run(a, lda, ops));

  record(4, single_run(aa, ldaa, ops));
  record(5, single_run(aa, ldaa, ops));
  record(6, single_run(aa, ldaa, ops));
  record(7, averaged_run(aa, ldaa, ops));

  run_state::kflops = round_rating(choose_rate(my_time[rate][3], my_time[rate][7]));
  return run_state::kflops;
}
