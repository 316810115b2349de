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

// How many clock steps and restarts of each input the text summary lists. Each kind of event
// has its own count in its entry of the table (event_kinds.hpp).
constexpr size_t kListedSteps = 10;

std::string summary_text(const std::vector<std::string>& names, const std::vector<Stats>& stats,
                         const SlowdownRule& rule, const StarvationRule& starving = {});

}  // namespace report
