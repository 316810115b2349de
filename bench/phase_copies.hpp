// The leave-one-out copies of a vector factorisation, one file per instruction set, each built
// for its set (without FMA) as the variants are; called only where the CPU runs that set.
#pragma once

#include <vector>

#include "kernels/kernels.hpp"

using factor_fn = void (*)(double*, int, int, int*, int*);

// The whole factorisation of a compiled shape with depth panels a pass over the trailing
// columns (1 or 2), then copies of it without the panels, the interchanges, the panel rows and
// the register tiles; empty for a shape not compiled.
std::vector<factor_fn> avx2_phase_copies(kernels::tiling t, int depth);
std::vector<factor_fn> avx512_phase_copies(kernels::tiling t, int depth);

// The variant of a compiled shape with one panel a pass over the trailing columns and with
// two, in that order, under names that say so; empty for a shape not compiled.
std::vector<const kernels::variant*> avx2_forms(kernels::tiling t);
std::vector<const kernels::variant*> avx512_forms(kernels::tiling t);
