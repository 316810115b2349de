// The report's command line.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exporter.hpp"
#include "slowdown.hpp"
#include "starvation.hpp"

namespace report {

enum class OptionId {
  kFormat,  // an output format: its row's Format says which
  kRelative,
  kMinDrop,
  kMinSeconds,
  kMinShare,
  kBaseline,
  kLabel,
  kFollow,
  kWindow,
  kInterval,
  kHelp,
  kVersion
};

// The numbers a numeric option takes, from lo to hi; an open end is not one of them.
struct Range {
  const char* noun;  // what the number is, as the range error names it: "a ratio"
  double lo;
  bool lo_open;
  double hi;
  bool hi_open;
};

struct Options;

// What an output format's exporter is built from.
struct ExportSetup {
  const Options& options;
  const std::string& file;     // the format's FILE; empty for one on standard output
  const std::string& version;  // these two for the metrics' build information
  const std::string& kernel;
};

// An output format. One on standard output shows instead of the summary, and excludes any
// other there; one that takes a FILE writes it whatever shows.
struct Format {
  bool takes_file = false;
  std::unique_ptr<Exporter> (*make)(const ExportSetup&) = nullptr;
  const char* not_followed = nullptr;  // why --follow refuses it; nullptr: --follow takes it
};

// One option as the parser, its errors and the help all take it, so that each range is
// written once, in its row, and each output format is one row.
struct OptionRow {
  const char* name;  // without the leading --
  OptionId id;
  const char* argument;  // the argument as the help names it; nullptr: the option takes none
  std::optional<Range> range;
  const char* help;  // "{range}" stands for the range's words; a newline forces a line break
  Format format{};   // an output format's (kFormat)
};

// An output format the command line asks for, and its file.
struct Output {
  const OptionRow* row;
  std::string file;  // empty for a format on standard output
};

struct Options {
  // In the table's order; at most one on standard output, none there for the summary.
  std::vector<Output> outputs;
  bool relative = false;
  std::vector<std::pair<std::string, std::string>> labels;  // extra labels on every series
  bool follow = false;
  double window = 3600;
  double interval = 15;
  SlowdownRule slowdowns;
  // Its shortest stretch is the slowdowns' (--min-seconds sets both), its share --min-share's.
  StarvationRule starvations;
  std::vector<std::string> inputs;
};

enum class Parsed { kRun, kHelp, kVersion, kError };

// Long options only, each either exact or an unambiguous prefix of one (an exact name always
// wins, so --json is never read as --jsonl); "--" ends them and "-" alone is standard input.
// On kError, error says what is wrong with which argument.
Parsed parse_options(const std::vector<std::string>& args, Options& options, std::string& error);

// Every option, in the order the help lists them.
std::span<const OptionRow> option_table();

// The range in words: "from 1 to 1000000" as an error says it, "1 to 1000000" as the help does.
enum class Wording { kHelp, kError };
std::string range_words(const Range& r, Wording w);

// The text --help prints.
std::string usage();

// The label names the metrics set themselves, which --label may not take.
extern const char* const kOwnLabels[10];

// The time until a deadline `seconds` away as poll takes it: whole milliseconds, rounded up,
// 0 for a deadline passed, and capped at a day so that no interval overflows an int.
int wait_ms(double seconds);

}  // namespace report
