// The rating's speed on one pinned core, side by side in one run: every supported kernel
// variant, the plain loops built plainly, and the core's peak without fused multiply-add.
// Google Benchmark times the routines per variant; the summary table follows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernels/kernels.hpp"
#include "peak.hpp"
#include "timing.hpp"

namespace {

double a[201 * 100], pristine[201 * 100], b[100];
int ipvt[100];

void bm_matgen(benchmark::State& st, const kernels::variant* v) {
  kernels::use(*v);
  double norma;
  for (auto _ : st) {
    matgen(a, 201, 100, b, &norma);
    benchmark::DoNotOptimize(a);
  }
}

void bm_factor(benchmark::State& st, const kernels::variant* v) {
  kernels::use(*v);
  double norma;
  int info;
  matgen(pristine, 201, 100, b, &norma);
  for (auto _ : st) {
    st.PauseTiming();
    std::memcpy(a, pristine, sizeof a);
    st.ResumeTiming();
    dgefa(a, 201, 100, ipvt, &info);
    benchmark::DoNotOptimize(a);
  }
}

void bm_solve(benchmark::State& st, const kernels::variant* v) {
  kernels::use(*v);
  double norma;
  int info;
  matgen(a, 201, 100, b, &norma);
  dgefa(a, 201, 100, ipvt, &info);
  for (auto _ : st) {
    dgesl(a, 201, 100, ipvt, b, 0);
    benchmark::DoNotOptimize(b);
  }
}

struct Plain {
  int rating = 0;
  double gen_us = 0, factor_us = 0, solve_us = 0;
};

Plain run_plain() {
  Plain p;
  FILE* f = popen(PLAIN_RATING, "r");
  if (f == nullptr) return p;
  if (std::fscanf(f, "%d %lf %lf %lf", &p.rating, &p.gen_us, &p.factor_us, &p.solve_us) != 4)
    p = Plain{};
  pclose(f);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const int cpu = timing::pin_to_one_core();
  benchmark::Initialize(&argc, argv);
  std::vector<const kernels::variant*> supported;
  for (int k = 0; k < kernels::table_size; k++)
    if (kernels::table[k].supported()) supported.push_back(&kernels::table[k]);
  for (const kernels::variant* v : supported) {
    const std::string n = v->name;
    benchmark::RegisterBenchmark(("matgen/" + n).c_str(), bm_matgen, v)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("dgefa/" + n).c_str(), bm_factor, v)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("dgesl/" + n).c_str(), bm_solve, v)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf(
      "\nOne pinned core (cpu %d), medians of 5 rounds; times per call in microseconds.\n\n", cpu);
  std::printf("| build | rating (kflops) | matgen | dgefa | dgesl | rating / plain |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  const Plain plain = run_plain();
  double best_rating = 0;
  double best_gen = 0;
  for (const kernels::variant* v : supported) {
    kernels::use(*v);
    const timing::Calls c = timing::measure();
    if (best_rating == 0) {
      best_rating = c.rating;
      best_gen = c.gen_us;
    }
    std::printf("| %s | %d | %.2f | %.2f | %.2f | %.2f |\n", v->name, c.rating, c.gen_us,
                c.factor_us, c.solve_us, plain.rating ? double(c.rating) / plain.rating : 0.0);
  }
  std::printf("| plain loops, -O2, no vectorisation | %d | %.2f | %.2f | %.2f | 1.00 |\n",
              plain.rating, plain.gen_us, plain.factor_us, plain.solve_us);

  const PeakFigures peak = measure_peak(200000000);
  const double widest = peak.v512 > 0 ? peak.v512 : peak.v256 > 0 ? peak.v256 : peak.scalar;
  std::printf("\nPeak without FMA (GFLOPS): scalar %.1f, 256-bit %.1f, 512-bit %.1f\n", peak.scalar,
              peak.v256, peak.v512);
  std::printf(
      "Best rating: %.2fx the plain build, %.2f of the widest peak; matgen %.1fx the plain "
      "loop\n",
      plain.rating ? best_rating / plain.rating : 0.0, best_rating / 1e6 / widest,
      best_gen > 0 ? plain.gen_us / best_gen : 0.0);
}
