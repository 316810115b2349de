// Which compiled variant each CPU runs: one line per microarchitecture and instruction set.
// Of the widest instruction set the CPU runs, the first line that matches wins; the defaults
// come last. Each line keeps the measurement that chose it: the rating's per-round median ratio
// to the next best shape, with its p25-p75 spread, taken interleaved in one process on one
// pinned core. `bench_rating --tune` measures the CPU at hand and prints the line to add.
#include "kernels.hpp"

namespace kernels {

const family_entry families[] = {
    // AMD Zen 4 (family 25; Genoa, Raphael and Phoenix, Bergamo and Siena): AVX-512 on
    // 256-bit pipes, where the narrowest tiles win.
    {vendor::amd, 25, 0x10, 0x1f, &avx512_8x1,
     "1.112 of avx512/8x3 (1.062-1.167), AMD family 25 model 17, KVM"},
    {vendor::amd, 25, 0x60, 0x7f, &avx512_8x1, "as model 17"},
    {vendor::amd, 25, 0xa0, 0xaf, &avx512_8x1, "as model 17"},
    {vendor::amd, 25, 0x10, 0x1f, &avx2_4x1,
     "1.086 of avx2/4x2 (1.029-1.147), AMD family 25 model 17, KVM"},
    {vendor::amd, 25, 0x60, 0x7f, &avx2_4x1, "as model 17"},
    {vendor::amd, 25, 0xa0, 0xaf, &avx2_4x1, "as model 17"},
    // AMD Zen 5 (family 26; Turin): full-width 512-bit units. With the interchanges of a pair
    // of panels made as one permutation 8 x 1 led 8 x 3 by about 3 % (a tie before); with the
    // moves' saved rows held in registers, which 8 x 1 has room for and 8 x 3 not, by 6 %.
    {vendor::amd, 26, 0x00, 0x0f, &avx512_8x1,
     "1.058 of avx512/8x3 (1.049-1.065), AMD family 26 model 2, KVM"},
    {vendor::amd, 26, 0x00, 0x0f, &avx2_4x1,
     "1.103 of avx2/4x2 (1.099-1.117), AMD family 26 model 2, KVM"},
    // AMD Zen 3 (family 25; Milan, Vermeer, Rembrandt, Cezanne): AVX2 only.
    {vendor::amd, 25, 0x00, 0x0f, &avx2_4x1,
     "1.045 of avx2/4x2 (six runs 1.030-1.066; factor time 0.95), AMD family 25 model 1, KVM"},
    {vendor::amd, 25, 0x20, 0x2f, &avx2_4x1, "as model 1"},
    {vendor::amd, 25, 0x40, 0x5f, &avx2_4x1, "as model 1"},
    // Intel cores with AVX-512.
    {vendor::intel, 6, 0x00, 0xff, &avx512_8x3,
     "about 1.09 of avx512/8x1, Intel family 6 model 167, KVM"},
    // Everything else, widest instruction set first.
    {vendor::other, 0, 0, 0, &avx512_8x3, "default"},
    {vendor::other, 0, 0, 0, &avx2_4x2, "default"},
    {vendor::other, 0, 0, 0, &scalar_variant, "every CPU"},
};
const int families_size = sizeof families / sizeof families[0];

}  // namespace kernels
