// The report's outputs: the side-by-side summary, per-run CSV and JSON lines, and the plot.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "record.hpp"
#include "summary.hpp"

namespace report {

// ISO 8601 UTC, to the second.
std::string iso_time(uint32_t stamp);

void write_csv_header(FILE* out);
void write_csv_row(FILE* out, const std::string& input, long line, const Record& r);
void write_json_row(FILE* out, const std::string& input, long line, const Record& r);

void write_summary(FILE* out, const std::vector<std::string>& names,
                   const std::vector<Stats>& stats, const DipRule& rule);

struct Series {
  std::string name;
  const Summary* summary;
  const Stats* stats;
};

// The rating over wall-clock time, one line per series, dips shaded; at most two points per
// pixel column (that column's lowest and highest), so the file stays small for any log.
void write_svg(FILE* out, const std::vector<Series>& series);

}  // namespace report
