// Where the AVX2 factorisation's time goes: copies of the AVX2 factorisation that each leave
// one phase out (the panels, the interchanges, the panel rows, the register tiles), timed in
// turn with the whole one, round by round in one process, as the rating times it (generation
// timed apart and taken off). A phase's cost is the per-round median of the whole factorisation's
// time less the time without it; phases overlap in the core, so the costs need not add up.
// Built for AVX2 without FMA, like the variant itself.
#include "phases.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "kernels/avx2_isa.hpp"
#include "kernels/kernels.hpp"
#include "kernels/vector_impl.hpp"
#include "kflops.hpp"
#include "peak.hpp"
#include "timing.hpp"

namespace {

using factor_fn = void (*)(double*, int, int, int*, int*);

template <kernels::tiling T>
std::vector<factor_fn> copies() {
  using v = vec<avx2_isa>;
  return {v::factor<T, phase::none>, v::factor<T, phase::panels>, v::factor<T, phase::interchanges>,
          v::factor<T, phase::panel_rows>, v::factor<T, phase::tiles>};
}

const char* const kNames[] = {"whole factorisation",
                              "panels (their columns' steps, pivot searches, "
                              "multipliers and swaps)",
                              "interchanges of the trailing columns", "panel rows",
                              "register tiles"};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int phases(int rounds) {
  const int pinned = timing::pin_to_one_core();
  kernels::cpu c = kernels::this_cpu();
  if (!c.avx2) {
    std::printf("This CPU has no AVX2.\n");
    return 0;
  }
  c.avx512 = false;
  const kernels::variant& chosen = kernels::choose(c);
  kernels::use(chosen);  // matgen as the rating runs it
  const std::vector<factor_fn> fs =
      chosen.tiles.vectors == 1 ? copies<kernels::tiling{4, 1}>() : copies<kernels::tiling{4, 2}>();
  const char* shape = chosen.tiles.vectors == 1 ? "avx2/4x1" : "avx2/4x2";

  // Element updates the register tiles make: every trailing column below the panel's first
  // vector of rows takes each of the panel's steps.
  constexpr int n = 100, W = 4;
  long tile_updates = 0;
  for (int k0 = 0; k0 < n - 1; k0 += W) {
    const int kb = std::min(W, n - 1 - k0);
    if (n - k0 > W) tile_updates += static_cast<long>(n - k0 - kb) * (n - k0 - W) * kb;
  }
  constexpr double kFactorFlops = 2.0 * n * n * n / 3.0;

  // The copies that leave a phase out take their pivots from ipvt: the whole factorisation's.
  timing::factor_us(fs[0], 1);
  const size_t nf = fs.size();
  std::vector<std::vector<double>> t(nf), left(nf);
  std::vector<double> of_peak, tiles_of_peak;
  for (int round = 0; round < rounds; round++) {
    std::vector<double> us(nf);
    for (size_t step = 0; step < nf; step++) {
      const size_t k = (step + round) % nf;
      us[k] = timing::factor_us(fs[k], 100);
    }
    const double peak = measure_widest_peak(2000000);
    for (size_t k = 0; k < nf; k++) {
      t[k].push_back(us[k]);
      left[k].push_back(us[0] - us[k]);
    }
    of_peak.push_back(kFactorFlops / (us[0] * 1e3) / peak);
    const double tiles_us = us[0] - us[nf - 1];
    if (tiles_us > 0) tiles_of_peak.push_back(2.0 * tile_updates / (tiles_us * 1e3) / peak);
  }
  kernels::use(kernels::choose(kernels::this_cpu()));

  const double whole = median(t[0]);
  std::printf(
      "%s, cpu %d; %d rounds of 100 factorisations of each copy in turn, lda 201; medians of "
      "the per-round figures.\n\n| phase left out | factor time without it (us) | its cost "
      "(us) | share |\n|---|---:|---:|---:|\n",
      shape, pinned, rounds);
  std::printf("| none: %s | %.2f | | |\n", kNames[0], whole);
  for (size_t k = 1; k < nf; k++)
    std::printf("| %s | %.2f | %.2f | %.0f %% |\n", kNames[k], median(t[k]), median(left[k]),
                100.0 * median(left[k]) / whole);
  std::printf(
      "\nThe factorisation at %.2f of the widest no-FMA peak of each round; the register "
      "tiles' %ld updates at %.2f of it.\n",
      median(of_peak), tile_updates, median(tiles_of_peak));
  return 0;
}
