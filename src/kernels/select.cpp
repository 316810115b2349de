// The table of variants and the one choice made from it. KERNELS_SCALAR_ONLY builds a table
// of the plain loops alone, for the plain reference build of the benchmark.
#include <atomic>

#include "kernels.hpp"
#include "variants.hpp"

namespace kernels {

namespace {

bool always() {
  return true;
}

}  // namespace

const variant table[] = {
#ifndef KERNELS_SCALAR_ONLY
    {"avx512", avx512::supported, avx512::axpy, avx512::scal, avx512::amax, avx512::factor,
     avx512::solve, avx512::gen, avx512::mxpy},
    {"avx2", avx2::supported, avx2::axpy, avx2::scal, avx2::amax, avx2::factor, avx2::solve,
     avx2::gen, avx2::mxpy},
#endif
    {"scalar", always, plain::axpy, plain::scal, plain::amax, plain::factor, plain::solve,
     plain::gen, plain::mxpy},
};
const int table_size = sizeof table / sizeof table[0];

namespace {

std::atomic<const variant*> current{nullptr};

const variant* best() {
  for (const variant& v : table)
    if (v.supported()) return &v;
  return &table[table_size - 1];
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
