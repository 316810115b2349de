// The AVX2 factorisation's leave-one-out copies, one set per compiled shape.
#include "kernels/avx2_isa.hpp"
#include "kernels/vector_impl.hpp"
#include "phase_copies.hpp"

std::vector<factor_fn> avx2_phase_copies(kernels::tiling t, int depth) {
  using v = vec<avx2_isa>;
// The order of the copies matters to phases.cpp: it runs entry 0 first to fill ipvt with the
// pivots the other copies read, labels the rest by index from kNames, and takes the last entry as
// the factorisation without register tiles.
#define COPIES(set, cols, vecs, d)                                                    \
  if (t.columns == cols && t.vectors == vecs && depth == d) {                         \
    constexpr kernels::tiling s{cols, vecs};                                          \
    return {v::factor<s, d, phase::none>, v::factor<s, d, phase::panels>,             \
            v::factor<s, d, phase::interchanges>, v::factor<s, d, phase::panel_rows>, \
            v::factor<s, d, phase::tiles>};                                           \
  }
#define BOTH_DEPTHS(set, cols, vecs) COPIES(set, cols, vecs, 1) COPIES(set, cols, vecs, 2)
  KERNELS_AVX2_SHAPES(BOTH_DEPTHS)
#undef BOTH_DEPTHS
#undef COPIES
  return {};
}

std::vector<const kernels::variant*> avx2_forms(kernels::tiling t) {
  // Answers true without asking the CPU: forms() has already returned when the CPU lacks AVX2.
  auto supported = [] { return true; };
#define FORM(set, cols, vecs, depth, ahead, label)                   \
  make_variant<avx2_isa, kernels::tiling{cols, vecs}, depth, ahead>( \
      KERNELS_SHAPE_NAME(set, cols, vecs) label, kernels::isa::set, supported)
// Static, because the returned pointers outlive the call. forms.cpp measures its ratios against
// the first entry and drops a chosen form whose name equals that one's, so the labels must differ:
// a chosen shape equal to the default gives 1 + 3 forms, another compiled shape 1 + 4.
#define FORMS(set, cols, vecs)                                                 \
  if (t.columns == cols && t.vectors == vecs) {                                \
    static constexpr kernels::variant v[] = {                                  \
        FORM(set, cols, vecs, 1, false, ", one panel a pass"),                 \
        FORM(set, cols, vecs, 2, false, ", two panels a pass"),                \
        FORM(set, cols, vecs, 1, true, ", one panel a pass, columns ahead"),   \
        FORM(set, cols, vecs, 2, true, ", two panels a pass, columns ahead")}; \
    return {&v[0], &v[1], &v[2], &v[3]};                                       \
  }
  KERNELS_AVX2_SHAPES(FORMS)
#undef FORMS
#undef FORM
  return {};
}
