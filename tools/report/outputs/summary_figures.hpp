// Every figure of one input as text, as the text and the JSON summaries both print it, so
// the two always agree.
#pragma once

#include <string>

#include "summary.hpp"

namespace report {

// Every figure of one input; "" where there is none to give.
struct Figures {
  std::string runs, unrated, misbooked, rejected, first, last, span, lines_per_minute;
  std::string min, p5, median, mean, p95, max, cv;
  std::string user, system, clock, cpu_share, restarts;
  std::string level_first, level_last, clock_steps;
};

Figures figures(const Stats& s);

// A slowdown's ratio, as the plot labels it.
std::string slowdown_ratio(double v);

}  // namespace report
