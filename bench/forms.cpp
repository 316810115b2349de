// The chosen AVX2 variant against copies of it whose factorisation takes another schedule:
// the panel's interchanges made in registers, the next panel's steps inside the trailing
// update, and both. Each round every copy makes one whole rating run and 200 factorisations,
// in an order that turns each round; ratios to the chosen variant are taken within each round.
// Built for AVX2 without FMA, like the variant itself.
#include "forms.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernels/avx2_isa.hpp"
#include "kernels/kernels.hpp"
#include "kernels/vector_impl.hpp"
#include "kflops.hpp"
#include "timing.hpp"

namespace {

double a[201 * 100], b[100];
int ipvt[100];

double factor_us(int reps) {
  double norma;
  int info;
  double t = timing::cpu_seconds();
  for (int k = 0; k < reps; k++) matgen(a, 201, 100, b, &norma);
  const double gen = timing::cpu_seconds() - t;
  t = timing::cpu_seconds();
  for (int k = 0; k < reps; k++) {
    matgen(a, 201, 100, b, &norma);
    dgefa(a, 201, 100, ipvt, &info);
  }
  return (timing::cpu_seconds() - t - gen) / reps * 1e6;
}

struct Spread {
  double median, p25, p75;
};

Spread spread_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {0, 0, 0};
  const size_t n = v.size();
  return {v[n / 2], v[n / 4], v[n - 1 - n / 4]};
}

// Schedule bits: 1 the next panel inside the trailing update, 2 the interchanges in
// registers, 4 the pivot search without branches on the data.
const char* const kNames[] = {"chosen, as built",
                              "interchanges in registers",
                              "next panel inside the trailing update",
                              "pivot search flat",
                              "next panel inside, pivot search flat",
                              "all three",
                              "next panel inside from the second group, flat",
                              "next panel inside, half a step a group, flat"};

template <kernels::tiling T>
std::vector<kernels::variant> copies(const kernels::variant& base) {
  using v = vec<avx2_isa>;
  std::vector<kernels::variant> out(8, base);
  out[1].factor = v::factor<T, phase::none, 2>;
  out[2].factor = v::factor<T, phase::none, 1>;
  out[3].factor = v::factor<T, phase::none, 4>;
  out[4].factor = v::factor<T, phase::none, 5>;
  out[5].factor = v::factor<T, phase::none, 7>;
  out[6].factor = v::factor<T, phase::none, 13>;
  out[7].factor = v::factor<T, phase::none, 21>;
  return out;
}

}  // namespace

int forms(int rounds) {
  if (rounds < 1) {
    std::fprintf(stderr, "bench_rating: --rounds takes a positive count\n");
    return 2;
  }
  const int pinned = timing::pin_to_one_core();
  kernels::cpu c = kernels::this_cpu();
  if (!c.avx2) {
    std::printf("This CPU has no AVX2.\n");
    return 0;
  }
  c.avx512 = false;
  const kernels::variant& chosen = kernels::choose(c);
  std::vector<kernels::variant> vs = chosen.tiles.vectors == 1
                                         ? copies<kernels::tiling{4, 1}>(chosen)
                                         : copies<kernels::tiling{4, 2}>(chosen);
  // Every copy must give the chosen variant's bits before it is timed.
  {
    static double want[201 * 100], got[201 * 100], rhs[100];
    int wp[100], gp[100], wi, gi;
    double norma;
    chosen.gen(want, 201, 100, rhs, &norma);
    chosen.factor(want, 201, 100, wp, &wi);
    for (size_t k = 1; k < vs.size(); k++) {
      chosen.gen(got, 201, 100, rhs, &norma);
      vs[k].factor(got, 201, 100, gp, &gi);
      for (int j = 0; j < 100; j++)
        for (int i = 0; i < 100; i++)
          if (std::memcmp(&want[201 * j + i], &got[201 * j + i], sizeof(double)) != 0) {
            std::printf("%s differs at (%d, %d)\n", kNames[k], i, j);
            return 1;
          }
    }
  }
  const size_t nv = vs.size();
  std::vector<std::vector<double>> rating(nv), factor(nv);
  for (int round = 0; round < rounds; round++) {
    for (size_t step = 0; step < nv; step++) {
      const size_t k = (step + round) % nv;
      kernels::use(vs[k]);
      rating[k].push_back(kflops());
      factor[k].push_back(factor_us(200));
    }
  }
  kernels::use(kernels::choose(kernels::this_cpu()));
  std::printf(
      "%s, cpu %d; %d rounds, each a rating run and 200 factorisations (lda 201) of every copy "
      "in turn. Per-round ratios to the chosen variant, median (p25-p75).\n\n| schedule | rating "
      "(kflops) | rating / chosen | factor time / chosen |\n|---|---:|---:|---:|\n",
      chosen.name, pinned, rounds);
  for (size_t k = 0; k < nv; k++) {
    std::vector<double> rr, fr;
    for (int round = 0; round < rounds; round++) {
      if (rating[0][round] > 0) rr.push_back(rating[k][round] / rating[0][round]);
      if (factor[0][round] > 0) fr.push_back(factor[k][round] / factor[0][round]);
    }
    const Spread r = spread_of(rr), f = spread_of(fr), abs = spread_of(rating[k]);
    std::printf("| %s | %.0f | %.3f (%.3f-%.3f) | %.3f (%.3f-%.3f) |\n", kNames[k], abs.median,
                r.median, r.p25, r.p75, f.median, f.p25, f.p75);
  }
  return 0;
}
