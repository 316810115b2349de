// The side-by-side text summary of the inputs read: a row per figure, a column per input, then
// the worst slowdowns and starvations of each, its clock steps and its restarts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "slowdown.hpp"
#include "starvation.hpp"
#include "summary.hpp"

namespace report {

// How many slowdowns of each input the text summary lists, the worst first.
constexpr size_t kListedSlowdowns = 10;

// How many starvations of each input the text summary lists, the worst first.
constexpr size_t kListedStarvations = 10;
// The worst near misses listed for each input, after their count.
constexpr size_t kListedNearMisses = 3;

std::string summary_text(const std::vector<std::string>& names, const std::vector<Stats>& stats,
                         const SlowdownRule& rule, const StarvationRule& starving = {});

}  // namespace report
