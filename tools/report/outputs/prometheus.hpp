// The figures as Prometheus text-format metrics, in base units: ratings in floating-point
// operations per second, times in seconds.
#pragma once

#include <string>
#include <vector>

#include "summary.hpp"
#include "totals.hpp"

namespace report {

struct MetricSet {
  std::string labels;  // already formatted, e.g. input="b"; empty for none
  Stats stats;         // of the window, or of the whole input
  Totals totals;       // of the whole stream
};

struct BuildInfo {
  std::string version, kernel;
  std::string labels;  // the labels common to every series, already formatted
  std::string cpu;     // the CPU's identity labels, formatted; empty for no flopsmon_cpu_info
};

// The text of the metrics.
std::string prometheus_text(const std::vector<MetricSet>& sets, const BuildInfo& build);

}  // namespace report
