// The factorisation's forms side by side: for each vector instruction set the CPU runs, the
// set's default shape with one panel a pass over the trailing columns, then the shape this
// CPU's table line gives the set, with one panel a pass and with two. Each round gives each form a
// whole rating run (kflops()) and 200 factorisations, in an order that turns each round; ratios are
// taken within each round, against the first form.
#include "forms.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernels/kernels.hpp"
#include "kflops.hpp"
#include "peak.hpp"
#include "phase_copies.hpp"
#include "spread.hpp"
#include "timing.hpp"

namespace {

std::vector<const kernels::variant*> forms_of(const kernels::variant& v) {
  return v.set == kernels::isa::avx512 ? avx512_forms(v.tiles) : avx2_forms(v.tiles);
}

// First the default shape of the set with one panel a pass (what a CPU the table does not know
// ran before panels went in pairs), then both forms of the shape chosen here.
void one_set(const kernels::variant& chosen, const kernels::variant& fallback, int pinned,
             int rounds) {
  const std::vector<const kernels::variant*> before = forms_of(fallback), now = forms_of(chosen);
  if (before.empty()) return;
  std::vector<const kernels::variant*> fs(before.begin(), before.begin() + 1);
  for (const kernels::variant* v : now)
    if (std::strcmp(v->name, before.front()->name) != 0) fs.push_back(v);
  const size_t nf = fs.size();
  std::vector<std::vector<double>> rating(nf), factor(nf), rr(nf), fr(nf), of_peak(nf);
  for (int round = 0; round < rounds; round++) {
    std::vector<double> r(nf), f(nf);
    for (size_t step = 0; step < nf; step++) {
      const size_t k = (step + round) % nf;
      kernels::use(*fs[k]);
      r[k] = kflops();
      f[k] = timing::factor_us(dgefa, 200);
    }
    const double peak = measure_widest_peak(2000000);
    for (size_t k = 0; k < nf; k++) {
      rating[k].push_back(r[k]);
      factor[k].push_back(f[k]);
      of_peak[k].push_back(r[k] / 1e6 / peak);
      if (r[0] > 0) rr[k].push_back(r[k] / r[0]);
      if (f[0] > 0) fr[k].push_back(f[k] / f[0]);
    }
  }
  std::printf(
      "cpu %d; %d rounds, each a rating run and 200 factorisations of every form in turn; "
      "medians (p25-p75) of the per-round figures.\n\n| form | rating (kflops) | rating / "
      "first | factor time (us) | factor time / first | of the widest peak |\n"
      "|---|---:|---:|---:|---:|---:|\n",
      pinned, rounds);
  for (size_t k = 0; k < nf; k++) {
    const Spread r = spread_of(rr[k]), f = spread_of(fr[k]), p = spread_of(of_peak[k]);
    std::printf("| %s | %.0f | %.3f (%.3f-%.3f) | %.2f | %.3f (%.3f-%.3f) | %.2f (%.2f-%.2f) |\n",
                fs[k]->name, spread_of(rating[k]).median, r.median, r.p25, r.p75,
                spread_of(factor[k]).median, f.median, f.p25, f.p75, p.median, p.p25, p.p75);
  }
  std::printf("\n");
}

}  // namespace

int forms(int rounds) {
  const int pinned = timing::pin_to_one_core();
  kernels::cpu c = kernels::this_cpu();
  if (!c.avx2) {
    std::printf("This CPU runs no vector instruction set: there are no forms to compare.\n");
    return 0;
  }
  kernels::cpu unknown = c;
  unknown.maker = kernels::vendor::other;
  if (c.avx512) one_set(kernels::choose(c), kernels::choose(unknown), pinned, rounds);
  c.avx512 = unknown.avx512 = false;
  one_set(kernels::choose(c), kernels::choose(unknown), pinned, rounds);
  kernels::use(kernels::choose(kernels::this_cpu()));
  return 0;
}
