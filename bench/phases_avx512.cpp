// The AVX-512 factorisation's leave-one-out copies, one set per compiled shape.
#include "kernels/avx512_isa.hpp"
#include "kernels/vector_impl.hpp"
#include "phase_copies.hpp"

// The shape and depth arrive at run time, but factor takes them as template arguments, so the body
// expands to a chain of comparisons, and the first match returns its copies. An empty result makes
// one_set in phases.cpp return before it times or prints anything.
std::vector<factor_fn> avx512_phase_copies(kernels::tiling t, int depth) {
  using v = vec<avx512_isa>;
#define COPIES(set, cols, vecs, d)                                                    \
  if (t.columns == cols && t.vectors == vecs && depth == d) {                         \
    constexpr kernels::tiling s{cols, vecs};                                          \
    return {v::factor<s, d, phase::none>, v::factor<s, d, phase::panels>,             \
            v::factor<s, d, phase::interchanges>, v::factor<s, d, phase::panel_rows>, \
            v::factor<s, d, phase::tiles>};                                           \
  }
// Compiles each shape at both depths; a depth of 3, say, matches no block and falls through to the
// empty vector.
#define BOTH_DEPTHS(set, cols, vecs) COPIES(set, cols, vecs, 1) COPIES(set, cols, vecs, 2)
  KERNELS_AVX512_SHAPES(BOTH_DEPTHS)
#undef BOTH_DEPTHS
#undef COPIES
  return {};
}

std::vector<const kernels::variant*> avx512_forms(kernels::tiling t) {
  auto supported = [] { return true; };
// Both variants are static so that their addresses stay valid after the return. The one-panel form
// comes first, as forms.cpp uses it as the baseline: a chosen shape equal to the default adds only
// the two-panel form, another compiled shape adds both.
#define FORMS(set, cols, vecs)                                                            \
  if (t.columns == cols && t.vectors == vecs) {                                           \
    static constexpr kernels::variant one =                                               \
        make_variant<avx512_isa, kernels::tiling{cols, vecs}, 1>(                         \
            KERNELS_SHAPE_NAME(set, cols, vecs) ", one panel a pass", kernels::isa::set,  \
            supported);                                                                   \
    static constexpr kernels::variant two =                                               \
        make_variant<avx512_isa, kernels::tiling{cols, vecs}, 2>(                         \
            KERNELS_SHAPE_NAME(set, cols, vecs) ", two panels a pass", kernels::isa::set, \
            supported);                                                                   \
    return {&one, &two};                                                                  \
  }
  KERNELS_AVX512_SHAPES(FORMS)
#undef FORMS
  return {};
}
