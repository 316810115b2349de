// The rating run: generates the fixed test system, times factor and solve with the user-CPU
// clock on two leading dimensions, keeps the timing table and turns the slower averaged rate
// into the rating.
#include "kflops.hpp"

#include <sys/resource.h>

#include <cmath>
#include <cstdint>

#include "kernels/kernels.hpp"

// All of the run's state is static: zero at start, reused by every run, never allocated. The
// matrices start on a cache line: with the 200-row leading dimension every column then does, and
// the kernels' whole-vector loads and stores never straddle two lines (the factorisation took
// 24.7 us against 26.8 on a Xeon when the array sat 32 bytes off a line).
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
double resid;
double normx;
double eps;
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

// Checks run 0's solution against a fresh copy of the system; the figures stay in module
// storage.
void residual_check() {
  double norma;
  for (i = 0; i < n; i++) x[i] = b[i];
  matgen(a, lda, n, b, &norma);
  for (i = 0; i < n; i++) b[i] = -b[i];
  dmxpy(n, b, n, lda, x, a);
  resid = 0.0;
  normx = 0.0;
  for (i = 0; i < n; i++) {
    resid = resid > std::fabs(b[i]) ? resid : std::fabs(b[i]);
    normx = normx > std::fabs(x[i]) ? normx : std::fabs(x[i]);
  }
  eps = epslon(1.0);
}

// One timed factor and solve; the generation stays outside the timing.
void single_run(double* m, int ld, int run, double ops, bool check) {
  double norma;
  matgen(m, ld, n, b, &norma);
  double t = second();
  dgefa(m, ld, n, ipvt, &info);
  my_time[0][run] = second() - t;
  t = second();
  dgesl(m, ld, n, ipvt, b, 0);
  my_time[1][run] = second() - t;
  const double total = my_time[0][run] + my_time[1][run];
  if (check) residual_check();
  my_time[2][run] = total;
  my_time[3][run] = ops / (1.0e3 * total);
}

// ntimes factors, each after a regeneration whose time is measured and taken off, then ntimes
// solves chained on the same b and the last factors.
void averaged_run(double* m, int ld, int run, double ops) {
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
  my_time[0][run] = ((second() - t) - tm2) / ntimes;
  t = second();
  for (i = 0; i < ntimes; i++) dgesl(m, ld, n, ipvt, b, 0);
  my_time[1][run] = (second() - t) / ntimes;
  const double total = my_time[0][run] + my_time[1][run];
  my_time[2][run] = total;
  my_time[3][run] = ops / (1.0e3 * total);
}

}  // namespace

int kflops() {
  lda = 201;
  ldaa = 200;
  n = 100;
  const double ops = (2.0 * (n * n * n)) / 3.0 + 2.0 * (n * n);

  single_run(a, lda, 0, ops, true);
  single_run(a, lda, 1, ops, false);
  single_run(a, lda, 2, ops, false);
  averaged_run(a, lda, 3, ops);

  single_run(aa, ldaa, 4, ops, false);
  single_run(aa, ldaa, 5, ops, false);
  single_run(aa, ldaa, 6, ops, false);
  averaged_run(aa, ldaa, 7, ops);

  run_state::kflops = round_rating(choose_rate(my_time[3][3], my_time[3][7]));
  return run_state::kflops;
}
