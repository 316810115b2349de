// The AVX2 factorisation's leave-one-out copies, one set per compiled shape.
#include "kernels/avx2_isa.hpp"
#include "kernels/vector_impl.hpp"
#include "phase_copies.hpp"

std::vector<factor_fn> avx2_phase_copies(kernels::tiling t) {
  using v = vec<avx2_isa>;
#define COPIES(set, cols, vecs)                                                 \
  if (t.columns == cols && t.vectors == vecs) {                                 \
    constexpr kernels::tiling s{cols, vecs};                                    \
    return {v::factor<s, phase::none>, v::factor<s, phase::panels>,             \
            v::factor<s, phase::interchanges>, v::factor<s, phase::panel_rows>, \
            v::factor<s, phase::tiles>};                                        \
  }
  KERNELS_AVX2_SHAPES(COPIES)
#undef COPIES
  return {};
}
