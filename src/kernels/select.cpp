// The table of variants, what start-up reads of the CPU, and the one choice made from the
// per-microarchitecture table (shapes.cpp). KERNELS_SCALAR_ONLY builds a table of the plain
// loops alone, for the plain reference build of the benchmark.
#include <cpuid.h>

#include <atomic>
#include <cstring>

#include "kernels.hpp"

namespace kernels {

#ifdef KERNELS_SCALAR_ONLY
#define KERNELS_COMPILED_SHAPES(X)
#else
#define KERNELS_COMPILED_SHAPES(X) KERNELS_SHAPES(X)
#endif
#define KERNELS_TABLE_ENTRY(set, columns, vectors) &KERNELS_SHAPE_OBJECT(set, columns, vectors),
// clang-format off
const variant* const table[] = {KERNELS_COMPILED_SHAPES(KERNELS_TABLE_ENTRY) &scalar_variant};
// clang-format on
#undef KERNELS_TABLE_ENTRY
const int table_size = sizeof table / sizeof table[0];

#ifdef KERNELS_SCALAR_ONLY
const family_entry families[] = {{vendor::other, 0, 0, 0, &scalar_variant, "the plain loops"}};
const int families_size = 1;
#endif

void family_model(unsigned eax, int* family, int* model) {
  // The extended family counts only beyond base family 15, the extended model only with base
  // family 6 or 15.
  const int base_family = eax >> 8 & 0xF, base_model = eax >> 4 & 0xF;
  *family = base_family == 0xF ? base_family + static_cast<int>(eax >> 20 & 0xFF) : base_family;
  *model = base_family == 0x6 || base_family == 0xF
               ? static_cast<int>(eax >> 16 & 0xF) << 4 | base_model
               : base_model;
}

cpu this_cpu() {
  cpu c{vendor::other, 0, 0, false, false};
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    char id[13];
    std::memcpy(id, &ebx, 4);
    std::memcpy(id + 4, &edx, 4);
    std::memcpy(id + 8, &ecx, 4);
    id[12] = '\0';
    if (std::strcmp(id, "AuthenticAMD") == 0) c.maker = vendor::amd;
    if (std::strcmp(id, "GenuineIntel") == 0) c.maker = vendor::intel;
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) family_model(eax, &c.family, &c.model);
  // These also ask whether the system saves the wide registers.
  __builtin_cpu_init();
  c.avx2 = __builtin_cpu_supports("avx2");
  c.avx512 = c.avx2 && __builtin_cpu_supports("avx512f");
  return c;
}

bool runs(const cpu& c, isa set) {
  switch (set) {
    case isa::avx512:
      return c.avx512;
    case isa::avx2:
      return c.avx2;
    case isa::scalar:
      break;
  }
  return true;
}

namespace {

bool matches(const family_entry& e, const cpu& c) {
  if (e.maker == vendor::other && e.family == 0) return true;
  return e.maker == c.maker && e.family == c.family && c.model >= e.model_lo &&
         c.model <= e.model_hi;
}

std::atomic<const variant*> current{nullptr};

}  // namespace

const variant& choose(const cpu& c) {
  // The widest instruction set always wins; the table picks its shape.
  for (isa set : {isa::avx512, isa::avx2, isa::scalar}) {
    if (!runs(c, set)) continue;
    for (int k = 0; k < families_size; k++)
      if (families[k].v->set == set && matches(families[k], c)) return *families[k].v;
  }
  return scalar_variant;
}

const variant& active() {
  const variant* v = current.load(std::memory_order_relaxed);
  if (v == nullptr) {
    v = &choose(this_cpu());
    current.store(v, std::memory_order_relaxed);
  }
  return *v;
}

void use(const variant& v) {
  current.store(&v, std::memory_order_relaxed);
}

}  // namespace kernels
