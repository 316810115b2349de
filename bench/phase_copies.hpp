// The leave-one-out copies of a vector factorisation, one file per instruction set, each built
// for its set (without FMA) as the variants are; called only where the CPU runs that set.
#pragma once

#include <vector>

#include "kernels/kernels.hpp"

using factor_fn = void (*)(double*, int, int, int*, int*);

// The whole factorisation of a compiled shape, then copies of it without the panels, the
// interchanges, the panel rows and the register tiles; empty for a shape not compiled.
std::vector<factor_fn> avx2_phase_copies(kernels::tiling t);
std::vector<factor_fn> avx512_phase_copies(kernels::tiling t);
