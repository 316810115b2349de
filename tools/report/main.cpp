// flopsmon-report: reads flopsmon's stream and summarises, exports or plots it.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "escape.hpp"
#include "files.hpp"
#include "follow_file.hpp"
#include "formats.hpp"
#include "kernels/kernels.hpp"
#include "lines.hpp"
#include "options.hpp"
#include "plot.hpp"
#include "prometheus.hpp"
#include "record.hpp"
#include "summary.hpp"
#include "window.hpp"

#ifndef FLOPSMON_VERSION
// Used when the build passes no version of its own; the text shows in --version and goes into the
// build info given to the metrics.
#define FLOPSMON_VERSION "unknown"
#endif

namespace {

using report::Mode;
using report::Options;

// --follow ends once the metrics could not be written for this long (a full disk, a directory
// it may not write): long enough to ride out a moment's shortage, short enough to be seen.
constexpr double kGiveUpSeconds = 60;

// Messages name files and quote arguments, which may hold any bytes: each stays on its line.
void complain(const std::string& msg) {
  std::fprintf(stderr, "flopsmon-report: %s\n", report::text_name(msg).c_str());
}

report::BuildInfo build_info() {
  // The labels stay empty here: write_metrics fills them in, and --version needs just the kernel
  // name.
  return {FLOPSMON_VERSION, kernels::active().name, ""};
}

// Writes text to standard output; false when the output is broken, which the caller reports.
bool emit(const std::string& text) {
  if (text.empty()) return true;
  // A full count means stdio took the text, not that it reached the output; a full disk may show
  // only in flush_stdout.
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return true;
  return false;
}

bool flush_stdout() {
  // ferror is asked as well because a flush can succeed after an earlier write has failed, and the
  // stream's error flag remembers that.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  complain(std::string("write error: ") + std::strerror(errno));
  return false;
}

// Reads one input line by line; each run goes to sink, each rejected line is reported.
// Returns false on a read error. on_wait serves --follow: it runs whenever no whole line came
// within the timeout it returns (-1: wait for ever) and returns false to stop reading.
template <class Reader, class Sink, class Wait>
bool read_input(Reader& reader, const std::string& name, Sink sink, long& rejected, Wait on_wait) {
  long line = 0;
  const char* p;
  size_t len;
  report::Record rec;
  std::string why;
  int timeout_ms = -1;
  // Called once before the first read so that --follow can set its timeout; a callback that leaves
  // the -1 alone makes the reads block.
  if (!on_wait(timeout_ms)) return true;
  for (;;) {
    const auto kind = reader.next(p, len, timeout_ms);
    if (kind == report::LineReader::Kind::kEnd) return true;
    if (kind == report::LineReader::Kind::kWait) {
      if (!on_wait(timeout_ms)) return true;
      continue;
    }
    if (kind == report::LineReader::Kind::kError) {
      complain(name + ": read error: " + std::strerror(errno));
      return false;
    }
    // Waits do not get here, so the number counts the lines taken from the input, rejected ones
    // included, and messages and rows agree on it.
    line++;
    bool ok = false;
    if (kind == report::LineReader::Kind::kTooLong) {
      why = report::too_long_reason();
    } else if (kind == report::LineReader::Kind::kTorn) {
      why = "last line has no newline (torn)";
    } else {
      ok = report::parse_line(p, len, rec, why);
    }
    if (ok) {
      // A sink that stops the reading is no read error, hence true; the caller learns the cause
      // from the flag its sink has set.
      if (!sink(rec, line)) return true;
    } else {
      std::fprintf(stderr, "%s:%ld: %s\n", report::text_name(name).c_str(), line, why.c_str());
      rejected++;
    }
    // A busy stream may never time out, so the callback also runs after each line; without this
    // the metrics would fall due and not be written while lines keep coming.
    if (timeout_ms >= 0 && !on_wait(timeout_ms)) return true;
  }
}

bool write_row(const Options& o, const std::string& name, long line, const report::Record& rec,
               report::StreamStamps& stamps, report::RowGap& gap, std::string& buf) {
  buf.clear();
  // The unwrapping depends on the stamps before, so this runs once per run, in input order, with
  // one StreamStamps and one RowGap per input.
  const int64_t stamp = stamps.next(rec.stamp);
  if (o.mode == Mode::kCsv) report::append_csv_row(buf, name, line, rec, stamp, gap);
  if (o.mode == Mode::kJsonl) report::append_json_row(buf, name, line, rec, stamp, gap);
  return emit(buf);
}

// The --label pairs, then the input's own label when there is one.
std::string labels_of(const Options& o, const std::string& input_label) {
  std::vector<std::string> parts;
  for (const auto& [name, value] : o.labels) parts.push_back(report::label(name, value));
  if (!input_label.empty()) parts.push_back(input_label);
  std::string l;
  // Commas go between the parts alone: parts A and B give "A,B", and no parts give an empty
  // string.
  for (const std::string& p : parts) {
    if (!l.empty()) l += ',';
    l += p;
  }
  return l;
}

bool write_metrics(const Options& o, const std::vector<report::MetricSet>& sets) {
  std::string error;
  report::BuildInfo build = build_info();
  // The build info carries the --label pairs without an input label, as it describes the process
  // and not one input.
  build.labels = labels_of(o, "");
  if (report::write_atomically(o.prometheus, report::prometheus_text(sets, build), error))
    return true;
  complain(error);
  return false;
}

// Seconds from an arbitrary start, so only differences mean anything; setting the system clock
// does not disturb them, unlike the stamps in the stream.
double monotonic() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// --follow: the runs of the last --window seconds of stamps, and the metrics of that window
// rewritten every --interval seconds of this process's time and at the end.
int follow(const Options& o) {
  report::FollowWindow window(o.window);
  report::Totals totals;
  double due = monotonic() + o.interval;
  // metrics_failed is never cleared: one failed write makes the exit status 2 even if later writes
  // succeed. given_up and output_failed end the reading early.
  bool metrics_failed = false, output_failed = false, given_up = false;
  double failing_since = -1;  // the first of an unbroken run of failed writes
  std::string row;
  report::StreamStamps stamps;
  report::RowGap gap;
  // Each call moves the window's held slowdown on, as figures() is not a mere read. The totals
  // copied into m at first lack the slowdowns just found, so they are counted and then copied
  // again.
  auto metrics = [&]() {
    report::MetricSet m{labels_of(o, ""),
                        window.figures(o.slowdowns, {o.min_share, o.slowdowns.min_seconds}),
                        totals};
    // A slowdown reported again as it grows counts once: seen as stamps 100 to 150 it adds one and
    // sets the mark to 150; seen next as 100 to 180 it starts before the mark and just moves it to
    // 180.
    totals.count(m.stats.slowdowns, window.resets(), window.shift());
    m.totals = totals;
    if (o.prometheus.empty()) return;
    const double now = monotonic();
    if (write_metrics(o, {m})) {
      failing_since = -1;
      return;
    }
    metrics_failed = true;
    // Only the first failure of a run sets the time, and a success clears it. Failures at 1000 s
    // and 1060 s with no success between give 60 >= 60 and end the process; a success at 1030 s
    // would start the count afresh.
    if (failing_since < 0) failing_since = now;
    // A failure that lasts ends the process, so the service manager shows it and restarts it.
    if (now - failing_since >= kGiveUpSeconds) {
      complain("giving up: the metrics could not be written for " +
               std::to_string(static_cast<long>(now - failing_since)) + " s");
      given_up = true;
    }
  };
  auto sink = [&](const report::Record& rec, long line) {
    totals.add(rec);
    window.push(rec, line);
    // Each row is flushed at once, so whoever reads the output sees a run when it arrives and not
    // when the buffer fills.
    if (o.mode != Mode::kSummary &&
        !(write_row(o, "-", line, rec, stamps, gap, row) && std::fflush(stdout) == 0)) {
      complain(std::string("write error: ") + std::strerror(errno));
      output_failed = true;
      return false;
    }
    return true;
  };
  auto on_wait = [&](int& timeout_ms) {
    const double now = monotonic();
    if (now >= due) {
      metrics();
      if (given_up) return false;
      // Counted from now, not from the old due time, so missed intervals are not made up: with an
      // interval of 15 s, a write due at 100 s but reached at 130 s is followed by one at 145 s,
      // not by two in a row.
      due = now + o.interval;
    }
    timeout_ms = report::wait_ms(due - now);
    return true;
  };
  if (o.mode == Mode::kCsv && !(emit(report::csv_header()) && flush_stdout())) return 2;
  bool read_ok;
  const std::string& name = o.inputs[0];
  if (name == "-") {
    report::LineReader reader(STDIN_FILENO);
    // totals.rejected is passed by reference, so metrics written in mid-stream already include the
    // lines rejected so far.
    read_ok = read_input(reader, name, sink, totals.rejected, on_wait);
  } else {
    report::FileFollower reader(name);
    read_ok = read_input(reader, name, sink, totals.rejected, on_wait);
  }
  if (output_failed) return 2;
  if (given_up) return 2;
  // Takes in the runs that came after the last timed write, also when the reading ended in an
  // error.
  metrics();
  if (!flush_stdout() || !read_ok || metrics_failed) return 2;
  return totals.rejected > 0 ? 1 : 0;
}

}  // namespace

// Exit status: 2 when the options, an input or an output failed, 1 when all that worked but lines
// were rejected, 0 otherwise. Without --follow, each input is read to its end first, and the
// summary, plot and metrics are made afterwards from what was kept.
int main(int argc, char** argv) {
  Options o;
  std::string error;
  switch (report::parse_options(std::vector<std::string>(argv + 1, argv + argc), o, error)) {
    case report::Parsed::kError:
      std::fprintf(stderr, "flopsmon-report: %s\nTry 'flopsmon-report --help'.\n",
                   report::text_name(error).c_str());
      return 2;
    case report::Parsed::kHelp:
      std::fputs(report::kUsage, stdout);
      return flush_stdout() ? 0 : 2;
    case report::Parsed::kVersion:
      std::printf("flopsmon-report %s\nkernel variant on this CPU: %s\n", FLOPSMON_VERSION,
                  build_info().kernel.c_str());
      return flush_stdout() ? 0 : 2;
    case report::Parsed::kRun:
      break;
  }
  // Must come before the first metrics write, on either path: a signal during one would otherwise
  // leave the temporary file behind.
  report::remove_temporary_on_signals();
  if (o.follow) return follow(o);

  // Inputs are read one at a time; one named twice is read once.
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const std::string& in : o.inputs) {
    // Names are compared as written and keep the order of their first mention; two spellings of
    // one path count as two inputs.
    if (seen.insert(in).second)
      names.push_back(in);
    else
      complain(in + " is named more than once; read once");
  }
  // status records a failure that lets the other inputs go on; output_ok turning false ends the
  // whole program.
  int status = 0;
  bool output_ok = true;
  // read_names, summaries, totals and later stats share one index. An input that could not be
  // opened or read through is in none of them, so the index does not fit names.
  std::vector<std::string> read_names;
  std::vector<std::unique_ptr<report::Summary>> summaries;
  std::vector<report::Totals> totals;
  if (o.mode == Mode::kCsv) output_ok = emit(report::csv_header());
  auto reader = std::make_unique<report::LineReader>(STDIN_FILENO);
  std::string row;
  for (const std::string& name : names) {
    const int fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      complain("cannot open " + name + ": " + std::strerror(errno));
      status = 2;
      continue;
    }
    reader->reset(fd);
    auto sum = std::make_unique<report::Summary>();
    report::Totals tot;
    report::StreamStamps stamps;
    report::RowGap gap;
    long bad = 0;
    auto sink = [&](const report::Record& rec, long line) {
      sum->add(rec, line);
      tot.add(rec);
      if (o.mode == Mode::kCsv || o.mode == Mode::kJsonl) {
        // Rows go out while the input is read, so those before a read error stay in the output
        // although that input is left out of the summaries.
        if (!write_row(o, name, line, rec, stamps, gap, row)) {
          output_ok = false;
          return false;
        }
      }
      return true;
    };
    const bool ok = read_input(*reader, name, sink, bad, [](int&) { return true; });
    if (fd != STDIN_FILENO) close(fd);
    // Checked before ok, since read_input returns true when the sink stops it; a half-read input
    // must not be kept as a whole one.
    if (!output_ok) break;
    if (!ok) {
      status = 2;
      continue;
    }
    sum->reject(bad);
    tot.rejected = bad;
    read_names.push_back(name);
    summaries.push_back(std::move(sum));
    totals.push_back(tot);
  }
  if (!output_ok) {
    complain(std::string("write error: ") + std::strerror(errno));
    return 2;
  }

  std::vector<report::Stats> stats;
  // Starvations take their minimum length from the slowdown rule; only the share has an option
  // value of its own.
  const report::StarvationRule starving{o.min_share, o.slowdowns.min_seconds};
  for (auto& s : summaries) {
    stats.push_back(s->finish(o.slowdowns));
    // Comes after finish, because it adds to the Stats that finish has just returned.
    report::add_evidence(stats.back(), s->shares(), o.slowdowns, starving);
  }
  if (o.mode == Mode::kSummary && !read_names.empty())
    output_ok = emit(report::summary_text(read_names, stats, o.slowdowns, starving));
  if (o.mode == Mode::kJson)
    for (size_t k = 0; k < stats.size() && output_ok; k++)
      output_ok = emit(report::summary_json(read_names[k], stats[k]));
  if (!o.svg.empty()) {
    // The series point into summaries and stats, so neither may change until the SVG is rendered.
    std::vector<report::PlotSeries> series;
    for (size_t k = 0; k < stats.size(); k++)
      series.push_back({read_names[k], &summaries[k]->runs(), &summaries[k]->unrated(),
                        &stats[k].slowdowns.events, &summaries[k]->shares(),
                        &stats[k].starvations});
    for (size_t k = 0; k < stats.size(); k++)
      series[k].misbooked = &summaries[k]->misbooked_stamps();
    const std::string svg =
        report::render_svg(report::layout_plot(series, o.relative), series, o.slowdowns, starving);
    FILE* f = std::fopen(o.svg.c_str(), "w");
    bool written = f != nullptr && std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
    // fclose writes out what is still buffered, so its failure counts as a failed write too.
    if (f != nullptr && std::fclose(f) != 0) written = false;
    if (!written) {
      complain("cannot write " + o.svg + ": " + std::strerror(errno));
      status = 2;
    }
  }
  if (!o.prometheus.empty()) {
    std::vector<report::MetricSet> sets;
    for (size_t k = 0; k < stats.size(); k++) {
      // The input was summarised whole, so each event is one slowdown and the tally across windows
      // that --follow needs is not used.
      totals[k].slowdowns = static_cast<long>(stats[k].slowdowns.events.size());
      // Looks at the inputs named, not just those read: with two named and one unreadable, the
      // other keeps its input label, so its series do not change name from one call to the next.
      const bool several = read_names.size() > 1 || names.size() > 1;
      sets.push_back({labels_of(o, several ? report::label("input", read_names[k]) : ""), stats[k],
                      totals[k]});
    }
    if (!write_metrics(o, sets)) status = 2;
  }
  if (!output_ok || !flush_stdout()) {
    if (!output_ok) complain(std::string("write error: ") + std::strerror(errno));
    return 2;
  }
  // A failed input or output file outranks rejected lines, so 2 is returned before 1 is
  // considered.
  if (status != 0) return status;
  for (const report::Totals& t : totals)
    if (t.rejected > 0) return 1;
  return 0;
}
