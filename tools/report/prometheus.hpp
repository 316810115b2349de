// The summary as Prometheus text-format metrics, written whole or not at all.
#pragma once

#include <string>
#include <vector>

#include "summary.hpp"

namespace report {

struct MetricSet {
  std::string labels;  // already formatted, e.g. host="a",input="b"
  Stats stats;
  long runs_total;  // every run read, not only those in the window
  long rejected_total;
  int32_t last_rating;
  bool have_last;
};

// A label pair with its value escaped as the text format asks.
std::string label(const std::string& name, const std::string& value);

// The text of the metrics.
std::string prometheus_text(const std::vector<MetricSet>& sets);

// Writes the text to a temporary file beside path, then renames it over path, so a reader sees
// the old file or the new one, never half of one. False with errno set on failure.
bool write_atomically(const std::string& path, const std::string& text);

}  // namespace report
