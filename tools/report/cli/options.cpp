// The report's command line: the option table, the help made from it and the parser.
#include "options.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "exporters.hpp"

namespace report {

namespace {

constexpr const char* kUsageHead =
    "Usage: flopsmon-report [OPTION]... [FILE]...\n"
    "Summarise, export or plot flopsmon's log lines, read from each FILE, or from standard\n"
    "input when there is none or for -. A rotated log given together (NAME with its NAME.N\n"
    "and NAME.N.gz) is one input named NAME, its files read oldest first.\n"
    "\n"
    "The part after each full stop of fields 2-7 is a raw count of microseconds (2-5) or\n"
    "nanoseconds (6-7): 3.42 is 3.000042 s. This tool reads them that way.\n"
    "\n";

constexpr const char* kUsageTail =
    "\n"
    "The summary gives, per input, side by side: runs, unrated runs (rating -2147483648),\n"
    "misbooked runs (user time below 3/4 of the CPU clock: the rating is not the speed),\n"
    "time span, rating percentiles, mean and coefficient of variation, mean CPU time per run,\n"
    "lines per minute, CPU share (CPU clock time over wall-clock time; below 1 means the\n"
    "process was kept waiting), restarts, slowdowns and starvations (stretches in which the\n"
    "process got clearly less CPU than usual). Lines that do not parse are reported\n"
    "as FILE:LINE: reason and skipped.\n"
    "\n"
    "Exit status: 0 when every line was read, 1 when some lines were rejected, 2 on a usage\n"
    "error, an input that cannot be read or an output that cannot be written.\n";

using enum OptionId;

constexpr bool kOpen = true, kClosed = false;

// The help lists the options in this order; an abbreviation matching several is ambiguous
// whatever the order. An output format is its row: its option, where its text goes, the
// exporter that makes it.
constexpr OptionRow kOptionRows[] = {
    {"json", kFormat, nullptr, std::nullopt, "the summary as one JSON object per input and line",
     Format{false, plain<json_exporter>,
            "--follow writes no summary; use --prometheus, --csv or --jsonl"}},
    {"csv", kFormat, nullptr, std::nullopt,
     "one CSV row per run (RFC 4180, with a header) instead of the summary",
     Format{false, plain<csv_exporter>}},
    {"jsonl", kFormat, nullptr, std::nullopt,
     "one JSON object per run and line instead of the summary",
     Format{false, plain<jsonl_exporter>}},
    {"svg", kFormat, "FILE", std::nullopt, "also plot the rating over time into FILE (SVG)",
     Format{true, plot_exporter, "--follow does not plot; run --svg on the saved log"}},
    {"relative", kRelative, nullptr, std::nullopt,
     "plot each input against the time since its own first run"},
    {"min-drop", kMinDrop, "PERCENT", Range{"a percentage", 0, kOpen, 100, kOpen},
     "a slowdown is at least PERCENT below the baseline (default 10;\n{range})"},
    {"min-seconds", kMinSeconds, "S", Range{"a number of seconds", 1, kClosed, 1e6, kClosed},
     "... for at least S seconds (default 60; {range}); also the shortest starvation"},
    {"min-share", kMinShare, "RATIO", Range{"a ratio", 0, kOpen, 1, kOpen},
     "a starvation's CPU share is below RATIO times the normal share (default 0.8; {range})"},
    // The highest rating a line can hold, a signed 32-bit number.
    {"baseline", kBaseline, "KFLOPS", Range{"a rating in kflops", 0, kOpen, 2147483647, kClosed},
     "measure slowdowns against this fixed level instead of the machine's own rolling one "
     "({range})"},
    {"prometheus", kFormat, "FILE", std::nullopt,
     "also write the figures as Prometheus text-format metrics to FILE, through a temporary "
     "file and a rename",
     Format{true, metrics_exporter}},
    {"label", kLabel, "NAME=VALUE", std::nullopt,
     "also put this label on every series of the metrics (repeatable)"},
    {"follow", kFollow, nullptr, std::nullopt,
     "keep reading as lines arrive: standard input, or the one FILE\n"
     "followed by name across rotation and truncation from its last\n"
     "line on; the metrics cover a sliding window and are rewritten\n"
     "every interval and at the end; after 60 s in which every write\n"
     "of them failed, exit with status 2"},
    {"window", kWindow, "SECONDS", Range{"a number of seconds", 1, kClosed, 1e9, kClosed},
     "the window of --follow (default 3600; {range})"},
    {"interval", kInterval, "SECONDS", Range{"a number of seconds", 0.01, kClosed, 1e9, kClosed},
     "how often --follow rewrites the metrics (default 15; {range})"},
    {"help", kHelp, nullptr, std::nullopt, "show this help and exit"},
    {"version", kVersion, nullptr, std::nullopt,
     "show the version and the kernels this CPU runs, and exit"},
};

// A format takes an argument exactly when it takes a file, which is that argument. (That each
// format has its exporter is left to the tests that make every format's: with g++'s
// -fsanitize=undefined a function's address is no constant expression.)
static_assert(std::ranges::all_of(kOptionRows, [](const OptionRow& r) {
  return r.id != kFormat || r.format.takes_file == (r.argument != nullptr);
}));

// The shortest decimal that reads back as x, never in exponent form: 1000000000, 0.01.
std::string decimal(double x) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace

// The help is terser than an error for two closed ends and sets two unlike ends apart with a
// comma.
std::string range_words(const Range& r, Wording w) {
  const bool terse = w == Wording::kHelp;
  const std::string lo = decimal(r.lo), hi = decimal(r.hi);
  if (!r.lo_open && !r.hi_open) return (terse ? "" : "from ") + lo + " to " + hi;
  const std::string low = (r.lo_open ? "above " : "at least ") + lo;
  const std::string high = (r.hi_open ? "below " : "at most ") + hi;
  return low + (terse && r.lo_open != r.hi_open ? ", " : " and ") + high;
}

namespace {

// The help's column for option texts, and the last column a line may reach.
constexpr size_t kHelpColumn = 22, kLastColumn = 90;

// One option's lines of the help: its name and argument, then its text, broken where the
// text has a newline and before any word that would pass the last column.
std::string usage_lines(const OptionRow& row) {
  std::string line = std::string("  --") + row.name;
  if (row.argument != nullptr) line += std::string(" ") + row.argument;
  line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
  std::string text = row.help;
  constexpr std::string_view kMark = "{range}";
  if (const size_t at = text.find(kMark); at != std::string::npos && row.range)
    text.replace(at, kMark.size(), range_words(*row.range, Wording::kHelp));
  std::string out;
  bool fresh = true;  // no word on this line yet
  const auto next_line = [&] {
    out += line + "\n";
    line.assign(kHelpColumn, ' ');
    fresh = true;
  };
  for (size_t k = 0;;) {
    const size_t stop = std::min(text.find_first_of(" \n", k), text.size());
    const std::string word = text.substr(k, stop - k);
    if (!fresh && line.size() + 1 + word.size() > kLastColumn) next_line();
    line += (fresh ? "" : " ") + word;
    fresh = false;
    if (stop == text.size()) break;
    if (text[stop] == '\n') next_line();
    k = stop + 1;
  }
  return out + line + "\n";
}

// Plain decimal only: digits with an optional fraction and exponent. strtod alone would also
// take leading blanks, a sign, hexadecimal (0x10, 0x1p3), inf and nan.
bool plain_decimal(const std::string& s) {
  size_t k = 0, digits = 0;
  auto run = [&]() {
    size_t n = 0;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') k++, n++;
    return n;
  };
  digits += run();
  if (k < s.size() && s[k] == '.') k++, digits += run();
  if (digits == 0) return false;
  if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
    k++;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) k++;
    if (run() == 0) return false;
  }
  return k == s.size();
}

// s read as a number within r, into out.
bool plain_number(const std::string& s, const Range& r, double& out) {
  if (!plain_decimal(s)) return false;
  char* end;
  errno = 0;
  out = std::strtod(s.c_str(), &end);
  // ERANGE is an overflow, or an underflow into the subnormals, which hold fewer digits: both
  // are refused.
  if (*end != '\0' || errno != 0 || out != out) return false;
  return (r.lo_open ? out > r.lo : out >= r.lo) && (r.hi_open ? out < r.hi : out <= r.hi);
}

}  // namespace

std::span<const OptionRow> option_table() {
  return kOptionRows;
}

std::string usage() {
  std::string u = kUsageHead;
  for (const OptionRow& row : kOptionRows) u += usage_lines(row);
  return u + kUsageTail;
}

const char* const kOwnLabels[10] = {"input",  "le",     "version", "kernel",     "cause",
                                    "vendor", "family", "model",   "model_name", "microcode"};

int wait_ms(double seconds) {
  // A day is far inside an int and the caller checks its deadline again on waking, so capping
  // loses nothing; --interval may be up to 1e9 s, whose milliseconds an int cannot hold.
  constexpr double kCap = 86400e3;
  const double ms = std::ceil(seconds * 1000);
  return ms <= 0 ? 0 : ms >= kCap ? static_cast<int>(kCap) : static_cast<int>(ms);
}

namespace {

// The row that name is, or that it alone abbreviates; nullptr with error set when none is or
// several are.
const OptionRow* find_option(const std::string& name, std::string& error) {
  const OptionRow* found = nullptr;
  int prefixes = 0;
  for (const OptionRow& row : kOptionRows) {
    if (name == row.name) return &row;
    if (std::string(row.name).compare(0, name.size(), name) == 0) {
      found = &row;
      prefixes++;
    }
  }
  if (found == nullptr) {
    error = "unknown option: --" + name;
    return nullptr;
  }
  if (prefixes > 1) {
    error = "ambiguous option: --" + name;
    return nullptr;
  }
  return found;
}

// The option's argument into value: after its '=' (at equals) or the next argument, which it
// then takes (next moves past it). False with error set when one is missing or not wanted.
bool option_argument(const OptionRow& row, const std::string& arg, size_t equals,
                     const std::vector<std::string>& args, size_t& next, std::string& value,
                     std::string& error) {
  const std::string option = std::string("--") + row.name;
  if (row.argument == nullptr) {
    if (equals == std::string::npos) return true;
    error = option + " takes no argument";
    return false;
  }
  if (equals != std::string::npos) {
    value = arg.substr(equals + 1);
  } else if (next + 1 < args.size()) {
    value = args[++next];
  } else {
    error = option + " needs an argument";
    return false;
  }
  return true;
}

// An output format's option, with its file. One on standard output may be given again but
// excludes any other there; one that takes a file writes the last one named.
bool choose_format(const OptionRow& row, const std::string& file, Options& options,
                   std::string& error) {
  const std::string option = std::string("--") + row.name;
  if (row.format.takes_file && file.empty()) {
    error = option + " needs a file name";
    return false;
  }
  for (Output& out : options.outputs) {
    if (out.row == &row) {
      out.file = file;
      return true;
    }
    if (!row.format.takes_file && !out.row->format.takes_file) {
      error = std::string("--") + out.row->name + " and " + option + " exclude each other";
      return false;
    }
  }
  // The rows are one array, so their addresses keep the table's order.
  const auto later = [&](const Output& out) { return out.row > &row; };
  options.outputs.insert(std::find_if(options.outputs.begin(), options.outputs.end(), later),
                         {&row, file});
  return true;
}

// --label NAME=VALUE, a name of the metrics' own syntax that no other label has.
bool add_label(const std::string& value, Options& options, std::string& error) {
  const size_t at = value.find('=');
  const std::string name = value.substr(0, at);
  bool ok = at != std::string::npos && !name.empty() && name.rfind("__", 0) != 0 &&
            !(name[0] >= '0' && name[0] <= '9');
  // A name the metrics set themselves would appear twice in one series, and a scrape that
  // meets that drops every series of the file.
  for (const char* own : kOwnLabels) ok = ok && name != own;
  for (const char c : name)
    ok = ok &&
         ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
  for (const auto& label : options.labels) ok = ok && label.first != name;
  if (!ok) {
    error =
        "--label takes NAME=VALUE with a new label name of letters, digits and "
        "_ (not input, le, version, kernel, cause, vendor, family, model, "
        "model_name, microcode or __...), not '" +
        value + "'";
    return false;
  }
  options.labels.emplace_back(name, value.substr(at + 1));
  return true;
}

// One option with its argument (value) and, for an option with a range, that argument read as
// a number.
Parsed apply_option(const OptionRow& row, const std::string& value, double number, Options& options,
                    std::string& error) {
  switch (row.id) {
    case kFormat:
      return choose_format(row, value, options, error) ? Parsed::kRun : Parsed::kError;
    case kRelative:
      options.relative = true;
      break;
    case kMinDrop:
      options.slowdowns.min_drop = number / 100;
      break;
    case kMinSeconds:
      options.slowdowns.min_seconds = options.starvations.min_seconds = number;
      break;
    case kMinShare:
      options.starvations.min_share = number;
      break;
    case kBaseline:
      options.slowdowns.baseline = number;
      break;
    case kLabel:
      return add_label(value, options, error) ? Parsed::kRun : Parsed::kError;
    case kFollow:
      options.follow = true;
      break;
    case kWindow:
      options.window = number;
      break;
    case kInterval:
      options.interval = number;
      break;
    case kHelp:
      return Parsed::kHelp;
    case kVersion:
      return Parsed::kVersion;
  }
  return Parsed::kRun;
}

// What the options exclude together, once all are read.
Parsed check_together(Options& options, std::string& error) {
  if (options.inputs.empty()) options.inputs.push_back("-");
  if (options.follow && options.inputs.size() != 1)
    return error = "--follow reads one input: a file it follows by name, or -", Parsed::kError;
  // A file that would never be written is named before a text that would not show.
  for (const bool file : {true, false})
    for (const Output& out : options.outputs)
      if (options.follow && out.row->format.takes_file == file && out.row->format.not_followed)
        return error = out.row->format.not_followed, Parsed::kError;
  const auto plot = [](const Output& out) { return std::string_view(out.row->name) == "svg"; };
  if (options.relative && std::ranges::none_of(options.outputs, plot))
    return error = "--relative needs --svg", Parsed::kError;
  return Parsed::kRun;
}

}  // namespace

Parsed parse_options(const std::vector<std::string>& args, Options& options, std::string& error) {
  bool options_done = false;
  for (size_t k = 0; k < args.size(); k++) {
    const std::string& arg = args[k];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      options.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg.size() < 3 || arg[1] != '-') {
      error = "unknown option: " + arg + " (options are long: --help lists them)";
      return Parsed::kError;
    }
    const size_t equals = arg.find('=');
    const OptionRow* row = find_option(
        arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2), error);
    if (row == nullptr) return Parsed::kError;
    std::string value;
    if (!option_argument(*row, arg, equals, args, k, value, error)) return Parsed::kError;
    double number = 0;
    if (row->range && !plain_number(value, *row->range, number))
      return error = std::string("--") + row->name + " takes " + row->range->noun + " " +
                     range_words(*row->range, Wording::kError) + ", not '" + value + "'",
             Parsed::kError;
    const Parsed done = apply_option(*row, value, number, options, error);
    if (done != Parsed::kRun) return done;
  }
  return check_together(options, error);
}

}  // namespace report
