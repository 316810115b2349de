// The report's command line.
#pragma once

#include <string>
#include <vector>

#include "slowdown.hpp"

namespace report {

enum class Mode { kSummary, kJson, kCsv, kJsonl };

struct Options {
  Mode mode = Mode::kSummary;
  std::string svg;  // empty: no plot
  bool relative = false;
  std::string prometheus;                                   // empty: no metrics
  std::vector<std::pair<std::string, std::string>> labels;  // extra labels on every series
  bool follow = false;
  double window = 3600;
  double interval = 15;
  SlowdownRule slowdowns;
  double min_share = 0.8;  // a starvation's share over its baseline is below this
  std::vector<std::string> inputs;
};

enum class Parsed { kRun, kHelp, kVersion, kError };

// Long options only, each either exact or an unambiguous prefix of one (an exact name always
// wins, so --json is never read as --jsonl); "--" ends them and "-" alone is standard input.
// On kError, error says what is wrong with which argument.
Parsed parse_options(const std::vector<std::string>& args, Options& o, std::string& error);

extern const char* const kUsage;

// The label names the metrics set themselves, which --label may not take.
extern const char* const kOwnLabels[5];

// The time until a deadline `seconds` away as poll takes it: whole milliseconds, rounded up,
// 0 for a deadline passed, and capped at a day so that no interval overflows an int.
int wait_ms(double seconds);

}  // namespace report
