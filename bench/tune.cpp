// The tuning run. In every round each candidate shape makes one whole rating run (kflops()),
// then a short timed loop of factorisations, in an order that turns by one each round; ratios
// are taken within each round, against the shape chosen for this CPU, so that the host's slow
// and fast phases fall on every shape alike. The winner of each instruction set is printed as
// the line to add to src/kernels/shapes.cpp.
#include "tune.hpp"

#include <cpuid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kernels/kernels.hpp"
#include "kflops.hpp"
#include "peak.hpp"
#include "spread.hpp"
#include "timing.hpp"

namespace {

// The hypervisor's name from its CPUID leaf, or "no hypervisor reported" when the CPU reports none.
std::string hypervisor() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx >> 31 & 1u) == 0)
    return "no hypervisor reported";
  __cpuid(0x40000000, eax, ebx, ecx, edx);
  char id[13];
  std::memcpy(id, &ebx, 4);
  std::memcpy(id + 4, &ecx, 4);
  std::memcpy(id + 8, &edx, 4);
  id[12] = '\0';
  if (std::strncmp(id, "KVMKVMKVM", 9) == 0) return "KVM";
  if (std::strcmp(id, "Microsoft Hv") == 0) return "Hyper-V";
  if (std::strcmp(id, "VMwareVMware") == 0) return "VMware";
  if (std::strncmp(id, "XenVMMXenVMM", 12) == 0) return "Xen";
  return "a hypervisor";
}

const char* vendor_name(kernels::vendor v) {
  switch (v) {
    case kernels::vendor::amd:
      return "AMD";
    case kernels::vendor::intel:
      return "Intel";
    case kernels::vendor::other:
      break;
  }
  return "other";
}

const char* vendor_enum(kernels::vendor v) {
  switch (v) {
    case kernels::vendor::amd:
      return "vendor::amd";
    case kernels::vendor::intel:
      return "vendor::intel";
    case kernels::vendor::other:
      break;
  }
  return "vendor::other";
}

// The CPU as it would be with `set` as its widest instruction set: the table's choice then
// is the current shape of that set.
kernels::cpu widest(kernels::cpu c, kernels::isa set) {
  if (set != kernels::isa::avx512) c.avx512 = false;
  return c;
}

// "avx2/4x1" as the C++ name of its object, avx2_4x1.
std::string object_name(const char* name) {
  std::string s = name;
  std::replace(s.begin(), s.end(), '/', '_');
  return s;
}

}  // namespace

int tune(int rounds) {
  const int pinned = timing::pin_to_one_core();
  const kernels::cpu c = kernels::this_cpu();
  std::vector<const kernels::variant*> shapes, current;
  for (kernels::isa set : {kernels::isa::avx512, kernels::isa::avx2}) {
    if (!kernels::runs(c, set)) continue;
    for (int k = 0; k < kernels::table_size; k++)
      if (kernels::table[k]->set == set) shapes.push_back(kernels::table[k]);
  }
  if (shapes.empty()) {
    std::printf("This CPU runs no vector instruction set: there is nothing to tune.\n");
    return 0;
  }
  // The defaults give every instruction set a shape, so the current one is among the shapes.
  for (const kernels::variant* v : shapes) current.push_back(&kernels::choose(widest(c, v->set)));

  const size_t ns = shapes.size();
  std::vector<std::vector<int>> rating(ns);
  std::vector<std::vector<double>> factor(ns), of_peak(ns);
  for (int round = 0; round < rounds; round++) {
    std::vector<int> r(ns);
    std::vector<double> f(ns);
    for (size_t step = 0; step < ns; step++) {
      const size_t k = (step + round) % ns;
      kernels::use(*shapes[k]);
      r[k] = kflops();
      f[k] = timing::factor_us(dgefa, 200);
    }
    const double peak = measure_widest_peak(2000000);
    for (size_t k = 0; k < ns; k++) {
      rating[k].push_back(r[k]);
      factor[k].push_back(f[k]);
      of_peak[k].push_back(r[k] / 1e6 / peak);
    }
  }
  kernels::use(kernels::choose(c));

  // Per round, shape k against shape base.
  auto ratios = [&](size_t k, size_t base) {
    std::vector<double> rr, fr;
    for (int round = 0; round < rounds; round++) {
      if (rating[base][round] > 0) rr.push_back(double(rating[k][round]) / rating[base][round]);
      if (factor[base][round] > 0) fr.push_back(factor[k][round] / factor[base][round]);
    }
    return std::pair{spread_of(rr), spread_of(fr)};
  };
  auto index_of = [&](const kernels::variant* v) {
    return static_cast<size_t>(std::find(shapes.begin(), shapes.end(), v) - shapes.begin());
  };
  std::vector<Spread> rating_ratio(ns), factor_ratio(ns), peak_share(ns);
  for (size_t k = 0; k < ns; k++) {
    std::tie(rating_ratio[k], factor_ratio[k]) = ratios(k, index_of(current[k]));
    peak_share[k] = spread_of(of_peak[k]);
  }

  const std::string where = std::string(vendor_name(c.maker)) + " family " +
                            std::to_string(c.family) + " model " + std::to_string(c.model) + ", " +
                            hypervisor();
  std::printf(
      "%s, cpu %d; %d rounds, each a rating run and 200 factorisations of every shape in "
      "turn.\nRatios per round to the shape chosen now, median (p25-p75); the rating's "
      "fraction of the widest no-FMA peak measured in the same round.\n\n",
      where.c_str(), pinned, rounds);
  std::printf(
      "| shape | rating (kflops) | rating / chosen | factor time / chosen | of the widest peak "
      "|\n");
  std::printf("|---|---:|---:|---:|---:|\n");
  for (size_t k = 0; k < ns; k++) {
    std::vector<double> r(rating[k].begin(), rating[k].end());
    const Spread rr = rating_ratio[k], fr = factor_ratio[k], pk = peak_share[k];
    std::printf("| %s%s | %.0f | %.3f (%.3f-%.3f) | %.3f (%.3f-%.3f) | %.2f (%.2f-%.2f) |\n",
                shapes[k]->name, shapes[k] == current[k] ? " (chosen)" : "", spread_of(r).median,
                rr.median, rr.p25, rr.p75, fr.median, fr.p25, fr.p75, pk.median, pk.p25, pk.p75);
  }

  // Each instruction set's best shape, with its ratio to the runner-up: the measurement that
  // chooses it, whether or not it is the current choice.
  std::printf(
      "\nThe line for src/kernels/shapes.cpp, one per instruction set: the best shape and its "
      "ratio to the next best (widen the model range to the microarchitecture's):\n\n");
  for (size_t k = 0; k < ns; k++) {
    if (shapes[k] != current[k]) continue;
    size_t best = k;
    for (size_t j = 0; j < ns; j++)
      if (shapes[j]->set == shapes[k]->set && rating_ratio[j].median > rating_ratio[best].median)
        best = j;
    size_t next = ns;
    for (size_t j = 0; j < ns; j++)
      if (j != best && shapes[j]->set == shapes[k]->set &&
          (next == ns || rating_ratio[j].median > rating_ratio[next].median))
        next = j;
    if (next == ns) {
      std::printf("    (%s is its instruction set's only shape)\n", shapes[best]->name);
      continue;
    }
    const Spread r = ratios(best, next).first;
    std::printf("    {%s, %d, 0x%02x, 0x%02x, &%s,\n     \"%.3f of %s (%.3f-%.3f), %s\"},\n",
                vendor_enum(c.maker), c.family, c.model, c.model,
                object_name(shapes[best]->name).c_str(), r.median, shapes[next]->name, r.p25, r.p75,
                where.c_str());
  }
  return 0;
}
