// The AVX2 variants: the generic vector forms over the AVX2 traits, one per tile shape.
#include "avx2_isa.hpp"
#include "vector_impl.hpp"

namespace {

bool supported() {
  return __builtin_cpu_supports("avx2");
}

using kernels::isa;
using kernels::tiling;

}  // namespace

// Register tiles of the trailing update, from shape_list.hpp; which one a CPU runs is chosen in
// shapes.cpp. On the Zen 3 (family 25, model 1, KVM) the rating read, against 4 x 2, 0.87 for
// 4 x 3 (all 16 registers; 0.87 on Zen 4 too), 0.98 for 2 x 4, 0.94 for 2 x 2 and 0.89 for
// 1 x 4.
#define KERNELS_DEFINE_SHAPE(set, columns, vectors)                                               \
  constinit const kernels::variant kernels::KERNELS_SHAPE_OBJECT(set, columns, vectors) =         \
      make_variant<avx2_isa, tiling{columns, vectors}>(KERNELS_SHAPE_NAME(set, columns, vectors), \
                                                       isa::set, supported);
KERNELS_AVX2_SHAPES(KERNELS_DEFINE_SHAPE)
