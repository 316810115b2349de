// The digest of the fixed test system's exact answer: the generated matrix, its row sums and
// largest element, the factors, pivots, info, solution and residual, as the plain loops give
// them (tests/test_check.cpp works it out from loops written there and compares).
#pragma once

#include <cstdint>

namespace check {

constexpr uint64_t fixed_answer = 0xDE73896E01AFA5E5ull;

}  // namespace check
