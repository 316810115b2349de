// The core's floating-point peak without fused multiply-add: independent multiply and add
// chains that live in registers, at each vector width.
#include "peak.hpp"

#include <immintrin.h>
#include <time.h>

namespace {

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Where a lone width's chains end, so that they are not left out as unused.
volatile double kept;

// Factors the compiler cannot fold away.
volatile double grow = 1.0000000001;
volatile double step = 1e-12;

// CH multiply chains and CH add chains: enough independent work to cover the latency of the
// pipes (six of each covers two pipes of latency 3 or 4; at 512 bits twelve, which a core with
// two full-width multiply and two add pipes needs: on Zen 5 six of each read about 0.72 of its
// peak), and few enough to stay in registers: sixteen of them for scalar and 256-bit code,
// thirty-two with AVX-512. Chains that
// spill to the stack measure the stack, not the pipes. Each width gets its own copy, compiled
// for its instruction set.
#define PEAK_CHAINS(V, SET1, MUL, ADD, LANES, CH)               \
  const V g = SET1(grow), s = SET1(step);                       \
  V m[CH], a[CH];                                               \
  for (int k = 0; k < CH; k++) m[k] = a[k] = SET1(1.0 + k);     \
  const double t0 = cpu_seconds();                              \
  for (long it = 0; it < iters; it++) {                         \
    _Pragma("GCC unroll 12") for (int k = 0; k < CH; k++) {     \
      m[k] = MUL(m[k], g);                                      \
      a[k] = ADD(a[k], s);                                      \
    }                                                           \
  }                                                             \
  const double t = cpu_seconds() - t0;                          \
  V acc = ADD(m[0], a[0]);                                      \
  for (int k = 1; k < CH; k++) acc = ADD(acc, ADD(m[k], a[k])); \
  double out[LANES];                                            \
  __builtin_memcpy(out, &acc, sizeof out);                      \
  sink += out[0];                                               \
  return 2.0 * CH * LANES * iters / t / 1e9;

#define SCALAR_SET1(x) (x)
#define SCALAR_MUL(x, y) ((x) * (y))
#define SCALAR_ADD(x, y) ((x) + (y))

double run64(long iters, double& sink) {
  PEAK_CHAINS(double, SCALAR_SET1, SCALAR_MUL, SCALAR_ADD, 1, 6)
}

__attribute__((target("avx"))) double run256(long iters, double& sink) {
  PEAK_CHAINS(__m256d, _mm256_set1_pd, _mm256_mul_pd, _mm256_add_pd, 4, 6)
}

__attribute__((target("avx512f"))) double run512(long iters, double& sink) {
  PEAK_CHAINS(__m512d, _mm512_set1_pd, _mm512_mul_pd, _mm512_add_pd, 8, 12)
}

}  // namespace

double measure_widest_peak(long iters) {
  __builtin_cpu_init();
  double sink = 0.0;
  const double g = __builtin_cpu_supports("avx512f") ? run512(iters, sink)
                   : __builtin_cpu_supports("avx")   ? run256(iters, sink)
                                                     : run64(iters, sink);
  kept = sink;
  return g;
}

PeakFigures measure_peak(long iters) {
  __builtin_cpu_init();
  double sink = 0.0;
  PeakFigures p{};
  p.scalar = run64(iters, sink);
  if (__builtin_cpu_supports("avx")) p.v256 = run256(iters, sink);
  if (__builtin_cpu_supports("avx512f")) p.v512 = run512(iters, sink);
  p.sink = sink;
  return p;
}
