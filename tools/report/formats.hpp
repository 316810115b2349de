// The report's text outputs, one writer per format, each returning or appending its text: the
// side-by-side summary, the summary as JSON, and per-run CSV and JSON lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record.hpp"
#include "summary.hpp"

namespace report {

// The line before, in the input's order, for each row's wall-clock gap and the CPU share over
// it. One per input; the writers update it.
struct RowGap {
  bool have = false;
  Record last{};
};

std::string csv_header();
// One run's row; stamp is its stamp unwrapped within its stream (StreamStamps), so a log that
// crosses 2^32 s reads on as the summary reads it.
void append_csv_row(std::string& out, const std::string& input, long line, const Record& r,
                    int64_t stamp, RowGap& gap);
void append_json_row(std::string& out, const std::string& input, long line, const Record& r,
                     int64_t stamp, RowGap& gap);

// How many slowdowns of each input the text summary lists, the worst first.
constexpr size_t kListedSlowdowns = 10;

// How many starvations of each input the text summary lists, the worst first.
constexpr size_t kListedStarvations = 10;

std::string summary_text(const std::vector<std::string>& names, const std::vector<Stats>& stats,
                         const SlowdownRule& rule, const StarvationRule& starving = {});

// One JSON object on one line, holding every figure of the summary, printed exactly as the
// text summary prints it, and every slowdown and starvation in time order.
std::string summary_json(const std::string& name, const Stats& s);

}  // namespace report
