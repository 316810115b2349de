#include "options.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace report {

const char* const kUsage =
    "Usage: flopsmon-report [OPTION]... [FILE]...\n"
    "Summarise, export or plot flopsmon's log lines, read from each FILE, or from standard\n"
    "input when there is none or for -.\n"
    "\n"
    "The part after each full stop of fields 2-7 is a raw count of microseconds (2-5) or\n"
    "nanoseconds (6-7): 3.42 is 3.000042 s. This tool reads them that way.\n"
    "\n"
    "  --json              the summary as one JSON object per input and line\n"
    "  --csv               one CSV row per run (RFC 4180, with a header) instead of the summary\n"
    "  --jsonl             one JSON object per run and line instead of the summary\n"
    "  --svg FILE          also plot the rating over time into FILE (SVG)\n"
    "  --relative          plot each input against the time since its own first run\n"
    "  --min-drop PERCENT  a slowdown is at least PERCENT below the baseline (default 10;\n"
    "                      above 0 and below 100)\n"
    "  --min-seconds S     ... for at least S seconds (default 60; 1 to 1000000); also the\n"
    "                      shortest starvation\n"
    "  --min-share RATIO   a starvation's CPU share is below RATIO times the normal share\n"
    "                      (default 0.8; above 0 and below 1)\n"
    "  --baseline KFLOPS   measure slowdowns against this fixed level instead of the machine's\n"
    "                      own rolling one (above 0, at most 2147483647)\n"
    "  --prometheus FILE   also write the figures as Prometheus text-format metrics to FILE,\n"
    "                      through a temporary file and a rename\n"
    "  --label NAME=VALUE  also put this label on every series of the metrics (repeatable)\n"
    "  --follow            keep reading as lines arrive: standard input, or the one FILE\n"
    "                      followed by name across rotation and truncation from its last\n"
    "                      line on; the metrics cover a sliding window and are rewritten\n"
    "                      every interval and at the end; after 60 s in which every write\n"
    "                      of them failed, exit with status 2\n"
    "  --window SECONDS    the window of --follow (default 3600; 1 to 1000000000)\n"
    "  --interval SECONDS  how often --follow rewrites the metrics (default 15; 0.01 to\n"
    "                      1000000000)\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and the kernels this CPU runs, and exit\n"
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

namespace {

enum Id {
  kJson,
  kCsv,
  kJsonl,
  kSvg,
  kRelative,
  kMinDrop,
  kMinSeconds,
  kMinShare,
  kBaseline,
  kPrometheus,
  kLabel,
  kFollow,
  kWindow,
  kInterval,
  kHelp,
  kVersion
};

struct Spec {
  const char* name;
  Id id;
  bool argument;
};

constexpr Spec kSpecs[] = {
    {"json", kJson, false},
    {"csv", kCsv, false},
    {"jsonl", kJsonl, false},
    {"svg", kSvg, true},
    {"relative", kRelative, false},
    {"min-drop", kMinDrop, true},
    {"min-seconds", kMinSeconds, true},
    {"min-share", kMinShare, true},
    {"baseline", kBaseline, true},
    {"prometheus", kPrometheus, true},
    {"label", kLabel, true},
    {"follow", kFollow, false},
    {"window", kWindow, true},
    {"interval", kInterval, true},
    {"help", kHelp, false},
    {"version", kVersion, false},
};

// Plain decimal only: digits with an optional fraction and exponent. strtod alone would also
// take leading blanks, a sign, hexadecimal (0x10, 0x1p3), inf and nan.
bool plain_decimal(const std::string& s) {
  // Digits before and after the point are counted together, so "5." and ".5" pass while "." does
  // not.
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
    // An exponent needs a digit of its own: "1e" and "1e+" are refused.
    if (run() == 0) return false;
  }
  // Anything left over, as in "10s" or "10 ", refuses the whole value.
  return k == s.size();
}

bool number(const std::string& s, double lo, double hi, bool open, double& out) {
  if (!plain_decimal(s)) return false;
  char* end;
  errno = 0;
  out = std::strtod(s.c_str(), &end);
  if (*end != '\0' || errno != 0 || out != out) return false;
  return open ? out > lo && out < hi : out >= lo && out <= hi;
}

// Names the mode chosen earlier for the message about two that exclude each other. The summary has
// no option of its own and gives an empty string.
const char* mode_option(Mode m) {
  switch (m) {
    case Mode::kJson:
      return "--json";
    case Mode::kCsv:
      return "--csv";
    case Mode::kJsonl:
      return "--jsonl";
    default:
      return "";
  }
}

}  // namespace

// The --label case refuses these names and its error message spells them out, so a change here has
// to be made there as well.
const char* const kOwnLabels[5] = {"input", "le", "version", "kernel", "cause"};

int wait_ms(double seconds) {
  // A day is far inside an int and the caller checks its deadline again on waking, so capping
  // loses nothing; --interval may be up to 1e9 s, whose milliseconds an int cannot hold.
  constexpr double kCap = 86400e3;
  // Rounds up so that a wait does not end before its deadline: 0.0004 s becomes 1 ms, not 0, which
  // would have the caller poll without pausing. A deadline already past gives 0.
  const double ms = std::ceil(seconds * 1000);
  return ms <= 0 ? 0 : ms >= kCap ? static_cast<int>(kCap) : static_cast<int>(ms);
}

Parsed parse_options(const std::vector<std::string>& args, Options& o, std::string& error) {
  bool options_done = false;
  for (size_t k = 0; k < args.size(); k++) {
    const std::string& a = args[k];
    if (options_done || a == "-" || a.empty() || a[0] != '-') {
      o.inputs.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    if (a.size() < 3 || a[1] != '-') {
      error = "unknown option: " + a + " (options are long: --help lists them)";
      return Parsed::kError;
    }
    const size_t eq = a.find('=');
    const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const Spec* spec = nullptr;
    int prefixes = 0;
    for (const Spec& s : kSpecs) {
      if (name == s.name) {
        spec = &s;
        prefixes = 1;
        break;
      }
      if (std::string(s.name).compare(0, name.size(), name) == 0) {
        spec = &s;
        prefixes++;
      }
    }
    if (spec == nullptr) {
      error = "unknown option: --" + name;
      return Parsed::kError;
    }
    if (prefixes > 1) {
      error = "ambiguous option: --" + name;
      return Parsed::kError;
    }
    const std::string opt = std::string("--") + spec->name;
    std::string value;
    if (spec->argument) {
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
      } else if (k + 1 < args.size()) {
        value = args[++k];
      } else {
        error = opt + " needs an argument";
        return Parsed::kError;
      }
    } else if (eq != std::string::npos) {
      error = opt + " takes no argument";
      return Parsed::kError;
    }
    double v = 0;
    switch (spec->id) {
      case kJson:
      case kCsv:
      case kJsonl: {
        const Mode m = spec->id == kJson  ? Mode::kJson
                       : spec->id == kCsv ? Mode::kCsv
                                          : Mode::kJsonl;
        if (o.mode != Mode::kSummary && o.mode != m) {
          error = std::string(mode_option(o.mode)) + " and " + opt + " exclude each other";
          return Parsed::kError;
        }
        o.mode = m;
        break;
      }
      case kSvg:
        if (value.empty()) return error = "--svg needs a file name", Parsed::kError;
        o.svg = value;
        break;
      case kRelative:
        o.relative = true;
        break;
      case kMinDrop:
        if (!number(value, 0, 100, true, v))
          return error = "--min-drop takes a percentage above 0 and below 100, not '" + value + "'",
                 Parsed::kError;
        o.slowdowns.min_drop = v / 100;
        break;
      case kMinSeconds:
        if (!number(value, 1, 1e6, false, v))
          return error = "--min-seconds takes a number of seconds from 1 to 1000000, not '" +
                         value + "'",
                 Parsed::kError;
        o.slowdowns.min_seconds = v;
        break;
      case kMinShare:
        if (!number(value, 0, 1, true, v))
          return error = "--min-share takes a ratio above 0 and below 1, not '" + value + "'",
                 Parsed::kError;
        o.min_share = v;
        break;
      case kBaseline:
        if (!number(value, 0, 2147483647, false, v) || v <= 0)
          return error =
                     "--baseline takes a rating in kflops above 0 and at most 2147483647, "
                     "not '" +
                     value + "'",
                 Parsed::kError;
        o.slowdowns.baseline = v;
        break;
      case kPrometheus:
        if (value.empty()) return error = "--prometheus needs a file name", Parsed::kError;
        o.prometheus = value;
        break;
      case kLabel: {
        const size_t at = value.find('=');
        const std::string name = value.substr(0, at);
        bool ok = at != std::string::npos && !name.empty() && name.rfind("__", 0) != 0 &&
                  !(name[0] >= '0' && name[0] <= '9');
        // A name the metrics set themselves would appear twice in one series, and a scrape
        // that meets that drops every series of the file.
        for (const char* own : kOwnLabels) ok = ok && name != own;
        for (const char c : name)
          ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_');
        for (const auto& l : o.labels) ok = ok && l.first != name;
        if (!ok)
          return error =
                     "--label takes NAME=VALUE with a new label name of letters, digits and "
                     "_ (not input, le, version, kernel, cause or __...), not '" +
                     value + "'",
                 Parsed::kError;
        o.labels.emplace_back(name, value.substr(at + 1));
        break;
      }
      case kFollow:
        o.follow = true;
        break;
      case kWindow:
        if (!number(value, 1, 1e9, false, v))
          return error =
                     "--window takes a number of seconds from 1 to 1000000000, not '" + value + "'",
                 Parsed::kError;
        o.window = v;
        break;
      case kInterval:
        if (!number(value, 0.01, 1e9, false, v))
          return error = "--interval takes a number of seconds from 0.01 to 1000000000, not '" +
                         value + "'",
                 Parsed::kError;
        o.interval = v;
        break;
      case kHelp:
        return Parsed::kHelp;
      case kVersion:
        return Parsed::kVersion;
    }
  }
  if (o.inputs.empty()) o.inputs.push_back("-");
  if (o.follow && o.inputs.size() != 1)
    return error = "--follow reads one input: a file it follows by name, or -", Parsed::kError;
  if (o.follow && !o.svg.empty())
    return error = "--follow does not plot; run --svg on the saved log", Parsed::kError;
  if (o.follow && o.mode == Mode::kJson)
    return error = "--follow writes no summary; use --prometheus, --csv or --jsonl", Parsed::kError;
  if (o.relative && o.svg.empty()) return error = "--relative needs --svg", Parsed::kError;
  return Parsed::kRun;
}

}  // namespace report
