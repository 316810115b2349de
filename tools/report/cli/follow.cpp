// The --follow path: one input read as it grows, the figures of its window to the exporters
// every interval and at the end.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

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

// A restart reads back at least this much of the file before where following begins, so the
// window (and a slowdown on in it) is there at once: the window's span at a generous line rate
// and line size (its lines are under 200 bytes), within a cap that bounds the time and the
// memory it takes. A faster core writes more (47 lines a second of 100-115 bytes on a Zen 5),
// so the stretch grows until its first line is a window older than the last.
constexpr double kReadBackLinesPerSecond = 25;
constexpr double kReadBackLineBytes = 200;
constexpr off_t kReadBackCap = 64 << 20;

// Hands each whole line of fd's bytes [from, to) to take(p, len), but for a partial one at
// from > 0; false on a read error.
template <class Take>
bool lines_before(int fd, off_t from, off_t to, Take take) {
  std::vector<char> buf(1 << 16);
  size_t held = 0;
  bool skipping = from > 0;  // inside the line that began before from
  for (off_t at = from; at < to;) {
    const size_t want = std::min<size_t>(buf.size() - held, static_cast<size_t>(to - at));
    const ssize_t got = read_at(fd, buf.data() + held, want, at);
    if (got <= 0) return got == 0;
    at += got;
    held += static_cast<size_t>(got);
    size_t start = 0;
    for (size_t k = 0; k < held; k++) {
      if (buf[k] != '\n') continue;
      if (!skipping) take(buf.data() + start, k - start);
      skipping = false;
      start = k + 1;
    }
    held -= start;
    std::memmove(buf.data(), buf.data() + start, held);
    // A line that fills the buffer is too long to be one of flopsmon's.
    if (held == buf.size()) held = 0, skipping = true;
  }
  return true;
}

// The stamp of the first whole line in fd's bytes [from, to) (but for a partial one at
// from > 0), or false when none is there within a line's length.
bool first_stamp(int fd, off_t from, off_t to, uint32_t& stamp) {
  bool found = false;
  Record rec;
  std::string why;
  lines_before(fd, from, std::min<off_t>(to, from + 2 * static_cast<off_t>(kMaxLine)),
               [&](const char* p, size_t len) {
                 if (!found && parse_line(p, len, rec, why)) found = true, stamp = rec.stamp;
               });
  return found;
}

// Feeds the figures the lines before where the follower begins, about the window's span of
// them: they move the window's state on as any line does, but they count in no total (they
// were read before the restart), not even a slowdown that is on in them.
void read_back(const FileFollower& reader, double window_seconds, FollowFigures& figures) {
  const int fd = reader.fd();
  if (fd < 0) return;
  const off_t to = reader.offset();
  auto bound =
      static_cast<off_t>(std::min(static_cast<double>(kReadBackCap),
                                  window_seconds * kReadBackLinesPerSecond * kReadBackLineBytes));
  // The line following begins at is the newest; to - 1 holds the newline before it.
  // Short of a window, the stretch grows by what its span of stamps says is missing, and a
  // tenth more.
  uint32_t last = 0, first = 0;
  if (to > 0 && first_stamp(fd, to - 1, to + 2 * static_cast<off_t>(kMaxLine), last))
    while (bound < std::min<off_t>(to, kReadBackCap) && first_stamp(fd, to - bound, to, first)) {
      const auto span = static_cast<double>(static_cast<uint32_t>(last - first));
      if (span >= window_seconds) break;
      const double grow = span > 0 ? std::clamp(1.1 * window_seconds / span, 1.25, 16.0) : 2;
      bound = static_cast<off_t>(
          std::min(static_cast<double>(kReadBackCap), static_cast<double>(bound) * grow));
    }
  const off_t from = std::max<off_t>(0, to - bound);
  // Numbered up to 0, so the lines read after them count from 1 as ever.
  long lines = 0;
  if (!lines_before(fd, from, to, [&](const char*, size_t) { lines++; })) return;
  long line = -lines;
  Record rec;
  std::string why;
  lines_before(fd, from, to, [&](const char* p, size_t len) {
    ++line;
    if (parse_line(p, len, rec, why)) figures.push(rec, line);
  });
  figures.forget_counted();
}

double monotonic() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The metrics written from the window: whether a write failed, and given up once every write
// has failed for kGiveUpSeconds.
struct MetricsWrites {
  bool failed = false, given_up = false;
  double failing_since = -1;  // the first of an unbroken run of failed writes

  void write(FollowFigures& window, Input& in, const FileFollower* follower, Exporters& exporters,
             bool read_on) {
    report_unshown(in);
    if (follower != nullptr) {
      in.totals.followed_file = true;
      in.totals.rotations = follower->rotations();
      in.totals.truncations = follower->truncations();
    }
    InputFigures f{in.name, nullptr, {}, in.totals};
    f.stats = window.figures(f.totals.slowdowns);
    const double now = monotonic();
    bool ok = true, shown = true;  // a failure of standard output the end reports
    for (const auto& e : exporters) {
      e->figures(f);
      ok = deliver(e->finish(), shown) && ok;
    }
    if (ok) {
      failing_since = -1;
      return;
    }
    failed = true;
    if (failing_since < 0) failing_since = now;
    // A failure that lasts ends the process, so the service manager shows it and restarts it.
    if (now - failing_since >= kGiveUpSeconds) {
      complain("giving up: the metrics could not be written for " +
               std::to_string(static_cast<long>(now - failing_since)) + " s" +
               (read_on ? "; reading on to the end of the input without them" : ""));
      given_up = true;
    }
  }
};

}  // namespace

int run_follow(const std::string& input, double window_seconds, double interval_seconds,
               Exporters& exporters, const SlowdownRule& rule, const StarvationRule& starving) {
  // The state of the window moves on as the stamps advance an interval; the metrics are
  // written every interval of this process's time, of the window as it is then.
  FollowFigures window(window_seconds, interval_seconds, rule, starving);
  // Its rows carry "-" whatever it reads: a followed file is one stream across rotations.
  Input in{input, "-"};
  double due = monotonic() + interval_seconds;
  MetricsWrites writes;
  std::unique_ptr<FileFollower> follower;
  if (input != "-") follower = std::make_unique<FileFollower>(input);
  // Reading standard input it is the last stage of a pipeline (flopsmon | tee -a log | ...):
  // ending there would end the stages before it by SIGPIPE, the monitor among them. So it gives
  // up only the metrics and reads on to the end of its input.
  const bool read_on = input == "-";
  auto figures = [&]() { writes.write(window, in, follower.get(), exporters, read_on); };
  auto on_wait = [&](int& timeout_ms) {
    if (writes.given_up) {
      timeout_ms = -1;
      return read_on;
    }
    const double now = monotonic();
    if (now >= due) {
      figures();
      if (writes.given_up) {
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
    read_back(*follower, window_seconds, window);
    end = read_input(*follower, in, exporters, push, write, on_wait);
  }
  if (end == ReadEnd::kOutputError) {
    complain(std::string("write error: ") + std::strerror(errno));
    return 2;
  }
  // Given up, the end of the input ends the run as a failure, with no last figures.
  if (writes.given_up) return 2;
  figures();
  if (!flush_stdout() || end == ReadEnd::kReadError || writes.failed) return 2;
  return in.totals.rejected > 0 ? 1 : 0;
}

}  // namespace report
