// Every figure of one input as text, as the text and the JSON summaries both print it, so
// the two always agree.
#pragma once

#include <string>

#include "evidence.hpp"
#include "summary.hpp"

namespace report {

// Every figure of one input; "" where there is none to give.
struct Figures {
  std::string runs, unrated, misbooked, rejected, first, last, span, lines_per_minute;
  std::string min, p5, median, mean, p95, max, cv;
  std::string user, system, clock, cpu_share, restarts, slowdowns, starvations;
  std::string level_first, level_last, clock_steps;
};

Figures figures(const Stats& s);

// A slowdown's level and baseline (kflops), its ratio and significance, a starvation's share.
std::string slowdown_level(double v);
std::string slowdown_ratio(double v);
std::string starvation_share(double v);
std::string slowdown_significance(double v);

// A slowdown's evidence; "" where there is none.
struct EvidenceText {
  std::string cause, cpu_share, baseline_cpu_share, system_share, baseline_system_share;
  std::string lines_per_minute, baseline_lines_per_minute;
};

EvidenceText evidence_text(const Evidence& e);

}  // namespace report
