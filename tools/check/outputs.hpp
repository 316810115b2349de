// flopsmon-check's three outputs, each a function returning its text: the lines (one per
// finding, then the summary), one JSON object, and the Prometheus metrics.
#pragma once

#include <string>
#include <vector>

#include "sweep.hpp"

namespace check {

struct outcome {
  const std::vector<cpu_record>& recs;
  const variant_list& vs;
  const judgement& j;
  const std::vector<finding>& findings;
  uint64_t base;    // the first random system's seed
  double end_time;  // Unix seconds when the check completed
};

std::string finding_line(const finding& f, const variant_list& vs);
std::string text_report(const outcome& o);
std::string json_report(const outcome& o);
std::string prometheus_report(const outcome& o);

}  // namespace check
