// flopsmon-report: reads flopsmon's stream and summarises, exports or plots it.
#include <fcntl.h>
#include <getopt.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "lines.hpp"
#include "output.hpp"
#include "prometheus.hpp"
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
    "  --prometheus FILE   also write the figures as Prometheus text-format metrics to FILE,\n"
    "                      through a temporary file and a rename\n"
    "  --host NAME         the host label of the metrics (default: this host's name)\n"
    "  --follow            keep reading standard input as lines arrive; the metrics cover a\n"
    "                      sliding window and are rewritten every interval and at the end\n"
    "  --window SECONDS    the window of --follow (default 300)\n"
    "  --interval SECONDS  how often --follow rewrites the metrics (default 15)\n"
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

// However fast lines arrive, the window never holds more runs than this.
constexpr size_t kMaxWindowRuns = 1000000;

struct Options {
  Mode mode = Mode::kSummary;
  const char* svg = nullptr;
  const char* prometheus = nullptr;
  std::string host;
  bool follow = false;
  double window = 300;
  double interval = 15;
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
  enum {
    kCsv = 256,
    kJsonl,
    kSvg,
    kDipPercent,
    kDipRuns,
    kPrometheus,
    kHost,
    kFollow,
    kWindow,
    kInterval,
    kHelp,
    kVersion
  };
  static const option longs[] = {
      {"csv", no_argument, nullptr, kCsv},
      {"jsonl", no_argument, nullptr, kJsonl},
      {"svg", required_argument, nullptr, kSvg},
      {"dip-percent", required_argument, nullptr, kDipPercent},
      {"dip-runs", required_argument, nullptr, kDipRuns},
      {"prometheus", required_argument, nullptr, kPrometheus},
      {"host", required_argument, nullptr, kHost},
      {"follow", no_argument, nullptr, kFollow},
      {"window", required_argument, nullptr, kWindow},
      {"interval", required_argument, nullptr, kInterval},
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
      case kPrometheus:
        o.prometheus = optarg;
        break;
      case kHost:
        o.host = optarg;
        break;
      case kFollow:
        o.follow = true;
        break;
      case kWindow:
        if (!number(optarg, 1, 1e9, v)) usage_error("--window takes a number of seconds >= 1");
        o.window = v;
        break;
      case kInterval:
        if (!number(optarg, 0.01, 1e9, v)) usage_error("--interval takes a number of seconds > 0");
        o.interval = v;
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
  if (o.follow && (o.inputs.size() != 1 || o.inputs[0] != "-"))
    usage_error("--follow reads standard input only");
  if (o.follow && o.svg) usage_error("--follow does not plot; run --svg on the saved log");
  if (o.host.empty()) {
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    o.host = name;
  }
  return o;
}

// Reads one input line by line; each run goes to sink, each rejected line is reported.
// Returns false on a read error. timeout_ms and on_wait serve --follow: on_wait runs whenever
// no whole line came within the timeout it returns.
template <class Sink, class Wait>
bool read_input(report::LineReader& reader, const std::string& name, Sink sink, long& rejected,
                Wait on_wait) {
  long line = 0;
  const char* p;
  size_t len;
  report::Record rec;
  std::string why;
  int timeout_ms = on_wait();
  for (;;) {
    const auto kind = reader.next(p, len, timeout_ms);
    if (kind == report::LineReader::Kind::kEnd) return true;
    if (kind == report::LineReader::Kind::kWait) {
      timeout_ms = on_wait();
      continue;
    }
    if (kind == report::LineReader::Kind::kError) {
      std::fprintf(stderr, "flopsmon-report: %s: read error: %s\n", name.c_str(),
                   std::strerror(errno));
      return false;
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
    if (ok) {
      sink(rec, line);
    } else {
      std::fprintf(stderr, "%s:%ld: %s\n", name.c_str(), line, why.c_str());
      rejected++;
    }
    if (timeout_ms >= 0) timeout_ms = on_wait();
  }
}

void write_row(const Options& o, const std::string& name, long line, const report::Record& rec) {
  if (o.mode == Mode::kCsv) report::write_csv_row(stdout, name, line, rec);
  if (o.mode == Mode::kJsonl) report::write_json_row(stdout, name, line, rec);
}

bool write_metrics(const Options& o, const std::vector<report::MetricSet>& sets) {
  if (report::write_atomically(o.prometheus, report::prometheus_text(sets))) return true;
  std::fprintf(stderr, "flopsmon-report: cannot write %s: %s\n", o.prometheus,
               std::strerror(errno));
  return false;
}

double monotonic() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// --follow: the runs of the last --window seconds of stamps, kept in a ring, and the metrics
// of that window rewritten every --interval seconds of this process's time and at the end.
int follow(const Options& o) {
  struct Entry {
    report::Record rec;
    long line;
  };
  std::deque<Entry> window;
  long runs_total = 0, rejected = 0;
  double due = monotonic() + o.interval;
  bool write_failed = false;
  auto metrics = [&]() {
    report::Summary sum;
    for (const Entry& e : window) sum.add(e.rec, e.line);
    report::MetricSet m{report::label("host", o.host),
                        sum.finish(o.dips),
                        runs_total,
                        rejected,
                        window.empty() ? 0 : window.back().rec.rating,
                        !window.empty()};
    if (o.prometheus && !write_metrics(o, {m})) write_failed = true;
  };
  auto sink = [&](const report::Record& rec, long line) {
    runs_total++;
    window.push_back({rec, line});
    // The window is measured in the stream's own stamps; a clock set back empties it.
    while (!window.empty() &&
           static_cast<int32_t>(rec.stamp - window.front().rec.stamp) >= o.window) {
      window.pop_front();
    }
    while (window.size() > kMaxWindowRuns) window.pop_front();
    if (o.mode != Mode::kSummary) {
      write_row(o, "-", line, rec);
      std::fflush(stdout);
    }
  };
  auto on_wait = [&]() {
    const double now = monotonic();
    if (now >= due) {
      std::fflush(stdout);
      metrics();
      due = now + o.interval;
    }
    return static_cast<int>(std::ceil((due - now) * 1000));
  };
  report::LineReader reader(STDIN_FILENO);
  if (o.mode == Mode::kCsv) report::write_csv_header(stdout);
  const bool read_ok = read_input(reader, "-", sink, rejected, on_wait);
  metrics();
  if (std::fflush(stdout) != 0 || !read_ok || write_failed) return 2;
  return rejected > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  if (o.follow) return follow(o);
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
  std::vector<long> rejected(o.inputs.size(), 0);
  auto reader = std::make_unique<report::LineReader>(STDIN_FILENO);
  for (size_t k = 0; k < o.inputs.size(); k++) {
    reader->reset(fds[k]);
    report::Summary& sum = summaries[k];
    const std::string& name = o.inputs[k];
    auto sink = [&](const report::Record& rec, long line) {
      sum.add(rec, line);
      write_row(o, name, line, rec);
    };
    if (!read_input(*reader, name, sink, rejected[k], [] { return -1; })) return 2;
    sum.reject(rejected[k]);
    if (fds[k] != STDIN_FILENO) close(fds[k]);
  }

  std::vector<report::Stats> stats;
  for (const report::Summary& s : summaries) stats.push_back(s.finish(o.dips));
  if (o.mode == Mode::kSummary) report::write_summary(stdout, o.inputs, stats, o.dips);
  int status = 0;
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
      status = 2;
    }
  }
  if (o.prometheus != nullptr) {
    std::vector<report::MetricSet> sets;
    for (size_t k = 0; k < stats.size(); k++) {
      std::string labels = report::label("host", o.host);
      if (o.inputs.size() > 1) labels += "," + report::label("input", o.inputs[k]);
      const auto& runs = summaries[k].runs();
      sets.push_back({labels, stats[k], stats[k].runs, stats[k].rejected,
                      runs.empty() ? 0 : runs.back().rating, !runs.empty()});
    }
    if (!write_metrics(o, sets)) status = 2;
  }
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "flopsmon-report: write error: %s\n", std::strerror(errno));
    return 2;
  }
  if (status != 0) return status;
  for (long r : rejected)
    if (r > 0) return 1;
  return 0;
}
