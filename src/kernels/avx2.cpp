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

// Register tiles of the trailing update, 4 columns by 1 or 2 vectors of rows; which one a CPU
// runs is chosen in shapes.cpp. Each shape adds a copy of the factorisation (about 13 KB), so
// only shapes that won somewhere are built: 4 x 1 on Zen 3 and Zen 4, 4 x 2 the default. On the
// Zen 3 (family 25, model 1, KVM) the rating read, against 4 x 2, 0.87 for 4 x 3 (all 16
// registers; 0.87 on Zen 4 too), 0.98 for 2 x 4, 0.94 for 2 x 2 and 0.89 for 1 x 4.
constinit const kernels::variant kernels::avx2_4x1 =
    make_variant<avx2_isa, tiling{4, 1}>("avx2/4x1", isa::avx2, supported);
constinit const kernels::variant kernels::avx2_4x2 =
    make_variant<avx2_isa, tiling{4, 2}>("avx2/4x2", isa::avx2, supported);
