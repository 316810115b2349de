// The AVX-512 variants: the generic vector forms over the AVX-512 traits, one per tile shape.
#include "avx512_isa.hpp"
#include "vector_impl.hpp"

namespace {

bool supported() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2");
}

using kernels::isa;
using kernels::tiling;

}  // namespace

// Register tiles of the trailing update, from shape_list.hpp; which one a CPU runs is chosen in
// shapes.cpp. Measured and left out: 8 x 2, 8 x 4 (spills), 4 x 4, 4 x 6 and 16 x 1, never
// first on any CPU measured (on Zen 5 8 x 2 and 4 x 4 read 0.94-0.97 of 8 x 1, which, of the
// shapes built, alone has the registers to hold its moves' saved rows).
#define KERNELS_DEFINE_SHAPE(set, columns, vectors)                                       \
  constinit const kernels::variant kernels::KERNELS_SHAPE_OBJECT(set, columns, vectors) = \
      make_variant<avx512_isa, tiling{columns, vectors}>(                                 \
          KERNELS_SHAPE_NAME(set, columns, vectors), isa::set, supported);
KERNELS_AVX512_SHAPES(KERNELS_DEFINE_SHAPE)
