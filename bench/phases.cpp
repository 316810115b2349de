// Where the factorisation's time goes, for each vector instruction set the CPU runs: copies of
// the factorisation of the shape this CPU's table line gives that set, each leaving one phase
// out (the panels, the interchanges, the panel rows, the register tiles), timed in turn with
// the whole one, round by round in one process, as the rating times it (generation timed apart
// and taken off). A phase's cost is the per-round median of the whole factorisation's time less
// the time without it; phases overlap in the core, so the costs need not add up.
#include "phases.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "kernels/kernels.hpp"
#include "kflops.hpp"
#include "peak.hpp"
#include "phase_copies.hpp"
#include "timing.hpp"

namespace {

const char* const kNames[] = {"whole factorisation",
                              "panels (their columns' steps, pivot searches, "
                              "multipliers and swaps)",
                              "interchanges of the trailing columns", "panel rows",
                              "register tiles"};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Element updates the register tiles make with panels of W steps: every trailing column below
// the panel's first vector of rows takes each of the panel's steps.
long tile_updates(int n, int W) {
  long u = 0;
  for (int k0 = 0; k0 < n - 1; k0 += W) {
    const int kb = std::min(W, n - 1 - k0);
    if (n - k0 > W) u += static_cast<long>(n - k0 - kb) * (n - k0 - W) * kb;
  }
  return u;
}

void one_set(const kernels::variant& chosen, int depth, int pinned, int rounds) {
  const bool wide = chosen.set == kernels::isa::avx512;
  const std::vector<factor_fn> fs =
      wide ? avx512_phase_copies(chosen.tiles, depth) : avx2_phase_copies(chosen.tiles, depth);
  if (fs.empty()) return;
  kernels::use(chosen);  // matgen as the rating runs it
  constexpr int n = 100;
  const long updates = tile_updates(n, wide ? 8 : 4);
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
    if (tiles_us > 0) tiles_of_peak.push_back(2.0 * updates / (tiles_us * 1e3) / peak);
  }

  const double whole = median(t[0]);
  std::printf(
      "%s, %s, cpu %d; %d rounds of 100 factorisations of each copy in turn, lda 201; medians of "
      "the per-round figures.\n\n| phase left out | factor time without it (us) | its cost "
      "(us) | share |\n|---|---:|---:|---:|\n",
      chosen.name, depth == 1 ? "one panel a pass" : "two panels a pass", pinned, rounds);
  std::printf("| none: %s | %.2f | | |\n", kNames[0], whole);
  for (size_t k = 1; k < nf; k++)
    std::printf("| %s | %.2f | %.2f | %.0f %% |\n", kNames[k], median(t[k]), median(left[k]),
                100.0 * median(left[k]) / whole);
  std::printf(
      "\nThe factorisation at %.2f of the widest no-FMA peak of each round; the register "
      "tiles' %ld updates at %.2f of it.\n\n",
      median(of_peak), updates, median(tiles_of_peak));
}

}  // namespace

int phases(int rounds) {
  const int pinned = timing::pin_to_one_core();
  kernels::cpu c = kernels::this_cpu();
  if (!c.avx2) {
    std::printf("This CPU runs no vector instruction set.\n");
    return 0;
  }
  // Widest first; each set's shape is the one the table gives this CPU with that set as its
  // widest.
  // Both forms of each set, whichever its variants are built with.
  for (int depth : {1, 2}) {
    kernels::cpu d = c;
    if (d.avx512) one_set(kernels::choose(d), depth, pinned, rounds);
    d.avx512 = false;
    one_set(kernels::choose(d), depth, pinned, rounds);
  }
  kernels::use(kernels::choose(kernels::this_cpu()));
  return 0;
}
