// The table of variants and the one choice made from it. KERNELS_SCALAR_ONLY builds a table
// of the plain loops alone, for the plain reference build of the benchmark.
#include <atomic>

#include "kernels.hpp"

namespace kernels {

const variant* const table[] = {
#ifndef KERNELS_SCALAR_ONLY
    &avx512_variant,
    &avx2_variant,
#endif
    &scalar_variant,
};
const int table_size = sizeof table / sizeof table[0];

namespace {

std::atomic<const variant*> current{nullptr};

const variant* best() {
  for (const variant* v : table)
    if (v->supported()) return v;
  return table[table_size - 1];
}

}  // namespace

const variant& active() {
  const variant* v = current.load(std::memory_order_relaxed);
  if (v == nullptr) {
    v = best();
    current.store(v, std::memory_order_relaxed);
  }
  return *v;
}

void use(const variant& v) {
  current.store(&v, std::memory_order_relaxed);
}

}  // namespace kernels
