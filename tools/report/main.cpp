// flopsmon-report: reads flopsmon's stream and summarises, exports or plots it.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lines.hpp"
#include "output.hpp"
#include "record.hpp"
#include "summary.hpp"

#ifndef FLOPSMON_VERSION
#define FLOPSMON_VERSION "unknown"
#endif

namespace {

const char* const kUsage =
    "Usage: flopsmon-report [OPTION]... [FILE]...\n"
    "Summarise, export or plot flopsmon's log lines, read from each FILE, or from standard\n"
    "input when there is none or for -.\n"
    "\n"
    "The part after each full stop of fields 2-7 is a raw count of microseconds (2-5) or\n"
    "nanoseconds (6-7): 3.42 is 3.000042 s. This tool reads them that way.\n"
    "\n"
    "  --csv               one CSV row per run (RFC 4180, with a header) instead of the summary\n"
    "  --jsonl             one JSON object per run and line instead of the summary\n"
    "  --svg FILE          also plot the rating over time into FILE (SVG)\n"
    "  --dip-percent P     a dip is below P%% of the median (default 90)\n"
    "  --dip-runs N        ... for at least N consecutive runs (default 3)\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "The summary gives, per input, side by side: runs, time span, rating percentiles, mean\n"
    "and coefficient of variation, mean CPU time per run, lines per minute, CPU share (CPU\n"
    "clock time over wall-clock time; below 1 means the process was kept waiting), restarts\n"
    "and dips. Lines that do not parse are reported as FILE:LINE: reason and skipped.\n"
    "\n"
    "Exit status: 0 when every line was read, 1 when some lines were rejected, 2 on a usage\n"
    "error or an input that cannot be opened.\n";

enum class Mode { kSummary, kCsv, kJsonl };

struct Options {
  Mode mode = Mode::kSummary;
  const char* svg = nullptr;
  report::DipRule dips;
  std::vector<std::string> inputs;
};

[[noreturn]] void usage_error(const std::string& msg) {
  std::fprintf(stderr, "flopsmon-report: %s\nTry 'flopsmon-report --help'.\n", msg.c_str());
  std::exit(2);
}

bool number(const char* s, double lo, double hi, double& out) {
  char* end;
  errno = 0;
  out = std::strtod(s, &end);
  return *s && !*end && errno == 0 && out >= lo && out <= hi;
}

Options parse_options(int argc, char** argv) {
  enum { kCsv = 256, kJsonl, kSvg, kDipPercent, kDipRuns, kHelp, kVersion };
  static const option longs[] = {
      {"csv", no_argument, nullptr, kCsv},
      {"jsonl", no_argument, nullptr, kJsonl},
      {"svg", required_argument, nullptr, kSvg},
      {"dip-percent", required_argument, nullptr, kDipPercent},
      {"dip-runs", required_argument, nullptr, kDipRuns},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  Options o;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, "", longs, nullptr)) != -1) {
    double v;
    switch (c) {
      case kCsv:
      case kJsonl:
        if (o.mode != Mode::kSummary) usage_error("--csv and --jsonl exclude each other");
        o.mode = c == kCsv ? Mode::kCsv : Mode::kJsonl;
        break;
      case kSvg:
        o.svg = optarg;
        break;
      case kDipPercent:
        if (!number(optarg, 0, 100, v)) usage_error("--dip-percent takes a number from 0 to 100");
        o.dips.percent = v;
        break;
      case kDipRuns:
        if (!number(optarg, 1, 1e9, v) || v != static_cast<long>(v))
          usage_error("--dip-runs takes a whole number of at least 1");
        o.dips.runs = static_cast<long>(v);
        break;
      case kHelp:
        std::fputs(kUsage, stdout);
        std::exit(std::fflush(stdout) == 0 ? 0 : 2);
      case kVersion:
        std::printf("flopsmon-report %s\n", FLOPSMON_VERSION);
        std::exit(std::fflush(stdout) == 0 ? 0 : 2);
      default:
        usage_error(optopt ? std::string("unknown option or missing argument: ") + argv[optind - 1]
                           : std::string("unknown option: ") + argv[optind - 1]);
    }
  }
  for (int k = optind; k < argc; k++) o.inputs.push_back(argv[k]);
  if (o.inputs.empty()) o.inputs.push_back("-");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  // Every input is opened before any is read, so a missing one is reported before output.
  std::vector<int> fds;
  for (const std::string& in : o.inputs) {
    const int fd = in == "-" ? STDIN_FILENO : open(in.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "flopsmon-report: cannot open %s: %s\n", in.c_str(),
                   std::strerror(errno));
      return 2;
    }
    fds.push_back(fd);
  }

  if (o.mode == Mode::kCsv) report::write_csv_header(stdout);
  std::vector<report::Summary> summaries(o.inputs.size());
  bool rejected = false;
  auto reader = std::make_unique<report::LineReader>(0);
  for (size_t k = 0; k < o.inputs.size(); k++) {
    const std::string& name = o.inputs[k];
    reader->reset(fds[k]);
    report::Summary& sum = summaries[k];
    long line = 0;
    const char* p;
    size_t len;
    report::Record rec;
    std::string why;
    for (;;) {
      const auto kind = reader->next(p, len);
      if (kind == report::LineReader::Kind::kEnd) break;
      if (kind == report::LineReader::Kind::kError) {
        std::fprintf(stderr, "flopsmon-report: %s: read error: %s\n", name.c_str(),
                     std::strerror(errno));
        return 2;
      }
      line++;
      bool ok = false;
      if (kind == report::LineReader::Kind::kTooLong) {
        why = "line longer than " + std::to_string(report::kMaxLine) + " bytes";
      } else if (kind == report::LineReader::Kind::kTorn) {
        why = "last line has no newline (torn)";
      } else {
        ok = report::parse_line(p, len, rec, why);
      }
      if (!ok) {
        std::fprintf(stderr, "%s:%ld: %s\n", name.c_str(), line, why.c_str());
        sum.reject();
        rejected = true;
        continue;
      }
      sum.add(rec, line);
      if (o.mode == Mode::kCsv) report::write_csv_row(stdout, name, line, rec);
      if (o.mode == Mode::kJsonl) report::write_json_row(stdout, name, line, rec);
    }
    if (fds[k] != STDIN_FILENO) close(fds[k]);
  }

  std::vector<report::Stats> stats;
  for (const report::Summary& s : summaries) stats.push_back(s.finish(o.dips));
  if (o.mode == Mode::kSummary) report::write_summary(stdout, o.inputs, stats, o.dips);
  if (o.svg != nullptr) {
    FILE* f = std::fopen(o.svg, "w");
    if (f == nullptr) {
      std::fprintf(stderr, "flopsmon-report: cannot write %s: %s\n", o.svg, std::strerror(errno));
      return 2;
    }
    std::vector<report::Series> series;
    for (size_t k = 0; k < stats.size(); k++)
      series.push_back({o.inputs[k], &summaries[k], &stats[k]});
    report::write_svg(f, series);
    if (std::fclose(f) != 0) {
      std::fprintf(stderr, "flopsmon-report: cannot write %s: %s\n", o.svg, std::strerror(errno));
      return 2;
    }
  }
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "flopsmon-report: write error: %s\n", std::strerror(errno));
    return 2;
  }
  return rejected ? 1 : 0;
}
