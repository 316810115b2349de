// The --follow path: one input read as it grows, the figures of its window to the exporters
// every interval and at the end.
#include <time.h>
#include <unistd.h>

#include "drivers.hpp"
#include "follow_file.hpp"
#include "options.hpp"
#include "reading.hpp"
#include "window.hpp"

namespace report {

namespace {

// The run ends once the figures could not be written for this long (a full disk, a directory
// it may not write): long enough to ride out a moment's shortage, short enough to be seen.
constexpr double kGiveUpSeconds = 60;

double monotonic() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int run_follow(const std::string& input, double window_seconds, double interval_seconds,
               Exporters& exporters, const SlowdownRule& rule, const StarvationRule& starving) {
  FollowWindow window(window_seconds);
  // Its rows carry "-" whatever it reads: a followed file is one stream across rotations.
  Input in{input, "-"};
  double due = monotonic() + interval_seconds;
  bool figures_failed = false, given_up = false;
  double failing_since = -1;  // the first of an unbroken run of failed writes
  // Reading standard input it is the last stage of a pipeline (flopsmon | tee -a log | ...):
  // ending there would end the stages before it by SIGPIPE, the monitor among them. So it gives
  // up only the metrics and reads on to the end of its input.
  const bool read_on = input == "-";
  auto figures = [&]() {
    InputFigures f{in.name, nullptr, window.figures(rule, starving), {}};
    in.totals.count(f.stats.slowdowns, window.resets(), window.shift());
    f.totals = in.totals;
    const double now = monotonic();
    bool ok = true;
    for (const auto& e : exporters) {
      e->figures(f);
      std::string text, error;
      if (!e->finish(text, error)) {
        complain(error);
        ok = false;
      }
    }
    if (ok) {
      failing_since = -1;
      return;
    }
    figures_failed = true;
    if (failing_since < 0) failing_since = now;
    // A failure that lasts ends the process, so the service manager shows it and restarts it.
    if (now - failing_since >= kGiveUpSeconds) {
      complain("giving up: the metrics could not be written for " +
               std::to_string(static_cast<long>(now - failing_since)) + " s" +
               (read_on ? "; reading on to the end of the input without them" : ""));
      given_up = true;
    }
  };
  auto on_wait = [&](int& timeout_ms) {
    if (given_up) {
      timeout_ms = -1;
      return read_on;
    }
    const double now = monotonic();
    if (now >= due) {
      figures();
      if (given_up) {
        timeout_ms = -1;
        return read_on;
      }
      due = now + interval_seconds;
    }
    timeout_ms = wait_ms(due - now);
    return true;
  };
  auto push = [&](const Record& rec, long line) {
    window.push(rec, line);
    return true;
  };
  // Each row goes out as soon as its line is read.
  auto write = [](const std::string& text) { return emit(text) && std::fflush(stdout) == 0; };
  for (const auto& e : exporters) {
    const std::string head = e->head();
    if (!head.empty() && !(emit(head) && flush_stdout())) return 2;
  }
  ReadEnd end;
  if (input == "-") {
    LineReader reader(STDIN_FILENO);
    end = read_input(reader, in, exporters, push, write, on_wait);
  } else {
    FileFollower reader(input);
    end = read_input(reader, in, exporters, push, write, on_wait);
  }
  if (end == ReadEnd::kOutputError) {
    complain(std::string("write error: ") + std::strerror(errno));
    return 2;
  }
  // Given up, the end of the input ends the run as a failure, with no last figures.
  if (given_up) return 2;
  figures();
  if (!flush_stdout() || end == ReadEnd::kReadError || figures_failed) return 2;
  return in.totals.rejected > 0 ? 1 : 0;
}

}  // namespace report
