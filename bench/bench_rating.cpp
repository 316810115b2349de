// The rating's speed on one pinned core, side by side in one process: the variant chosen for
// this CPU for each instruction set it has, and the plain loops built plainly (linked in under
// names of their own), round by round in turn, and the core's peak without fused multiply-add.
// Google Benchmark times the routines per variant; the summary table follows.
// With --tune [--rounds N] it runs the tuning run instead (tune.cpp), with --forms [--rounds N]
// the factorisation's forms side by side (forms.cpp), with --phases each vector factorisation's
// phases left out in turn (phases.cpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "forms.hpp"
#include "kernels/kernels.hpp"
#include "peak.hpp"
#include "phases.hpp"
#include "timing.hpp"
#include "tune.hpp"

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
  // Each solve starts from the same right-hand side (its copy, 800 bytes, is timed with it):
  // solved again and again in place, b shrinks by about 8 % a solve here and after some 9,000
  // solves is subnormal, where every operation is many times slower than the rating run's 500
  // chained solves ever see.
  double rhs[100];
  std::memcpy(rhs, b, sizeof rhs);
  for (auto _ : st) {
    std::memcpy(b, rhs, sizeof b);
    dgesl(a, 201, 100, ipvt, b, 0);
    benchmark::DoNotOptimize(b);
  }
}

}  // namespace

// The plain build, linked into this process under names of its own.
timing::Calls plain_measure(int rounds);
double plain_measure_pair_us(int reps);

namespace {

template <class T>
T median_of(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? T{} : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  for (int k = 1; k < argc; k++) {
    const bool is_tune = std::strcmp(argv[k], "--tune") == 0,
               is_forms = std::strcmp(argv[k], "--forms") == 0;
    if (!is_tune && !is_forms) continue;
    int rounds = is_tune ? 61 : 121;
    if (k + 2 < argc && std::strcmp(argv[k + 1], "--rounds") == 0) rounds = std::atoi(argv[k + 2]);
    if (rounds < 1) {
      std::fprintf(stderr, "bench_rating: --rounds takes a positive count\n");
      return 2;
    }
    return is_tune ? tune(rounds) : forms(rounds);
  }
  if (argc == 2 && std::strcmp(argv[1], "--phases") == 0) return phases(41);
  const int cpu = timing::pin_to_one_core();
  benchmark::Initialize(&argc, argv);
  // The chosen variant first, then the one this CPU's table line gives each narrower
  // instruction set, then the plain loops.
  kernels::cpu c = kernels::this_cpu();
  std::vector<const kernels::variant*> supported = {&kernels::choose(c)};
  c.avx512 = false;
  if (kernels::choose(c).set != supported[0]->set) supported.push_back(&kernels::choose(c));
  c.avx2 = false;
  if (supported.back()->set != kernels::isa::scalar) supported.push_back(&kernels::choose(c));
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

  // The machine is shared and noisy: every round measures every build once, in turn, so a
  // disturbance falls on all of them alike; the table gives medians over the rounds.
  constexpr int kRounds = 15;
  const size_t nv = supported.size();
  std::vector<std::vector<timing::Calls>> calls(nv + 1);
  // The widest unit's peak is measured in every round too, so that the best rating's fraction
  // of it compares figures of the same phase of the host.
  std::vector<double> round_peak;
  for (int round = 0; round < kRounds; round++) {
    for (size_t k = 0; k < nv; k++) {
      kernels::use(*supported[k]);
      calls[k].push_back(timing::measure(1));
    }
    calls[nv].push_back(plain_measure(1));
    round_peak.push_back(measure_widest_peak(2000000));
  }
  auto med = [&](size_t k) {
    std::vector<double> g, f, s;
    std::vector<int> r;
    for (const timing::Calls& c : calls[k]) {
      g.push_back(c.gen_us);
      f.push_back(c.factor_us);
      s.push_back(c.solve_us);
      r.push_back(c.rating);
    }
    return timing::Calls{median_of(g), median_of(f), median_of(s), median_of(r)};
  };
  const timing::Calls plain = med(nv);
  std::printf(
      "\nOne pinned core (cpu %d), medians of %d interleaved rounds; times per call in "
      "microseconds.\n\n",
      cpu, kRounds);
  // Ratios are taken within each round, where both builds met the same phase of the host, and
  // their median and range given beside the medians' ratio.
  auto round_ratios = [&](size_t k) {
    std::vector<double> r;
    for (int round = 0; round < kRounds; round++)
      if (calls[nv][round].rating > 0)
        r.push_back(double(calls[k][round].rating) / calls[nv][round].rating);
    std::sort(r.begin(), r.end());
    return r;
  };
  std::printf(
      "| build | rating (kflops) | matgen | dgefa | dgesl | rating / plain | per round (range) "
      "|\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  for (size_t k = 0; k < nv; k++) {
    const timing::Calls c = med(k);
    const std::vector<double> r = round_ratios(k);
    std::printf("| %s | %d | %.2f | %.2f | %.2f | %.2f | %.2f (%.2f-%.2f) |\n", supported[k]->name,
                c.rating, c.gen_us, c.factor_us, c.solve_us,
                plain.rating ? double(c.rating) / plain.rating : 0.0,
                r.empty() ? 0.0 : r[r.size() / 2], r.empty() ? 0.0 : r.front(),
                r.empty() ? 0.0 : r.back());
  }
  std::printf("| plain loops, -O2, no vectorisation | %d | %.2f | %.2f | %.2f | 1.00 | |\n",
              plain.rating, plain.gen_us, plain.factor_us, plain.solve_us);

  const timing::Calls best = med(0);
  std::vector<double> of_widest;
  for (int round = 0; round < kRounds; round++)
    of_widest.push_back(calls[0][round].rating / 1e6 / round_peak[round]);
  std::sort(of_widest.begin(), of_widest.end());
  const PeakFigures peak = measure_peak(200000000);
  // A unit this CPU lacks is left out, not shown as 0.
  std::printf("\nPeak without FMA (GFLOPS): scalar %.1f", peak.scalar);
  if (peak.v256 > 0) std::printf(", 256-bit %.1f", peak.v256);
  if (peak.v512 > 0) std::printf(", 512-bit %.1f", peak.v512);
  std::printf("\n");
  std::printf(
      "Best variant (%s): rating %.2fx the plain build, %.2f of the widest peak (%.2f-%.2f "
      "against each round's own); matgen %.1fx the plain loop\n",
      supported[0]->name, plain.rating ? double(best.rating) / plain.rating : 0.0,
      of_widest[of_widest.size() / 2], of_widest.front(), of_widest.back(),
      best.gen_us > 0 ? plain.gen_us / best.gen_us : 0.0);

  // Short rounds, a few milliseconds each: every build's factorisations and solves, then the
  // widest unit's peak, in turn, so that each ratio compares figures taken within milliseconds
  // of one another, whatever phase the host is in.
  constexpr int kShortRounds = 300, kPairs = 20;
  constexpr double kOps = 2.0 * 100 * 100 * 100 / 3.0 + 2.0 * 100 * 100;
  std::vector<std::vector<double>> gflops(nv + 1), of_plain(nv), of_peak(nv + 1);
  for (int round = 0; round < kShortRounds; round++) {
    std::vector<double> g(nv + 1);
    for (size_t k = 0; k < nv; k++) {
      kernels::use(*supported[k]);
      g[k] = kOps / timing::pair_us(kPairs) / 1e3;
    }
    g[nv] = kOps / plain_measure_pair_us(kPairs / 4) / 1e3;
    const double peak_now = measure_widest_peak(2000000);
    for (size_t k = 0; k <= nv; k++) {
      gflops[k].push_back(g[k]);
      of_peak[k].push_back(g[k] / peak_now);
      if (k < nv) of_plain[k].push_back(g[k] / g[nv]);
    }
  }
  auto spread = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", v[v.size() / 2], v[v.size() / 10],
                  v[v.size() - 1 - v.size() / 10]);
    return std::string(text);
  };
  std::printf(
      "\n%d short rounds, each every build's factor and solve (%d pairs, the plain build %d) "
      "and the widest unit's peak in turn; medians (p10-p90) of the figures and of the ratios "
      "taken within each round.\n\n",
      kShortRounds, kPairs, kPairs / 4);
  std::printf("| build | factor + solve (GFLOPS) | / plain | of the widest peak |\n");
  std::printf("|---|---:|---:|---:|\n");
  for (size_t k = 0; k < nv; k++)
    std::printf("| %s | %s | %s | %s |\n", supported[k]->name, spread(gflops[k]).c_str(),
                spread(of_plain[k]).c_str(), spread(of_peak[k]).c_str());
  std::printf("| plain loops, -O2, no vectorisation | %s | 1.00 | %s |\n",
              spread(gflops[nv]).c_str(), spread(of_peak[nv]).c_str());
}
