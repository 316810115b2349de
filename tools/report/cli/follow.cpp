// The --follow path: one input read as it grows, the figures of its window to the exporters
// every interval and at the end.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "drivers.hpp"
#include "follow_file.hpp"
#include "options.hpp"
#include "reading.hpp"
#include "rotated.hpp"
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
// Fewer bytes than the shortest line flopsmon writes (eight fields and seven separators).
constexpr size_t kMinEntryBytes = 32;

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

// The stamp of the last whole line in fd's first size bytes, or false when none is there
// within a line's length of the end.
bool last_stamp(int fd, off_t size, uint32_t& stamp) {
  bool found = false;
  Record rec;
  std::string why;
  lines_before(fd, std::max<off_t>(0, size - 2 * static_cast<off_t>(kMaxLine)), size,
               [&](const char* p, size_t len) {
                 if (parse_line(p, len, rec, why)) found = true, stamp = rec.stamp;
               });
  return found;
}

// Seconds from stamp a on to stamp b, as the stamps wrap.
double seconds_to(uint32_t a, uint32_t b) {
  return static_cast<double>(static_cast<uint32_t>(b - a));
}

// Where the stretch of fd's bytes before to begins that reaches need seconds before last (the
// stamp at to), within cap bytes: about need's span of lines at first (first_bound); short of
// it, the stretch grows by what its span of stamps says is missing, and a tenth more.
off_t first_bound(double need, off_t cap) {
  return static_cast<off_t>(
      std::min(static_cast<double>(cap), need * kReadBackLinesPerSecond * kReadBackLineBytes));
}

off_t stretch_from(int fd, off_t to, uint32_t last, double need, off_t cap) {
  off_t bound = first_bound(need, cap);
  uint32_t first = 0;
  while (bound < std::min(to, cap) && first_stamp(fd, to - bound, to, first)) {
    const double span = seconds_to(first, last);
    if (span >= need) break;
    const double grow = span > 0 ? std::clamp(1.1 * need / span, 1.25, 16.0) : 2;
    bound =
        static_cast<off_t>(std::min(static_cast<double>(cap), static_cast<double>(bound) * grow));
  }
  return std::max<off_t>(0, to - bound);
}

// The rotated copies of path that are there, newest first, named as a rotated log's files are
// grouped on the command line (of NAME.1 and NAME.1.gz, NAME.1: the other may be growing).
std::vector<std::string> rotated_copies(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
  std::vector<std::string> names{path};
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return {};
  while (const dirent* e = readdir(d))
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
      names.push_back(path + (e->d_name + prefix.size() - 1));
  closedir(d);
  for (InputGroup& in : group_inputs(names).inputs) {
    if (in.name != path) continue;
    in.files.pop_back();  // path itself, the newest
    std::reverse(in.files.begin(), in.files.end());
    return in.files;
  }
  return {};
}

// What the read-back takes of one file: its lines in bytes [from, to), or of a compressed one
// the lines after the first skip; lines: how many it takes.
struct Piece {
  int fd;
  bool gz;
  off_t from, to;
  long skip, lines;
  off_t bytes;  // taken, against the cap
};

// Reads a compressed copy whole, for what it takes: its lines back to window seconds before
// newest (before its own last stamp when newest is not known), within cap bytes of them;
// first and last: its first and last stamps; whole: all of it taken. False when it holds no
// stamp or cannot be read whole (corrupt, cut short, or far larger than the cap unpacked).
bool compressed_piece(int fd, const uint32_t* newest, double window, off_t cap, Piece& piece,
                      uint32_t& first, uint32_t& last, bool& whole) {
  struct Seen {
    bool stamped;
    uint32_t stamp;
    off_t bytes;
  };
  std::deque<Seen> tail;  // the newest lines that fit the cap
  off_t held = 0, unpacked = 0;
  long lines = 0;
  bool any = false, dropped = false;
  LineReader reader(fd);
  Record rec;
  std::string why;
  for (;;) {
    const char* p;
    size_t len;
    const LineReader::Kind k = reader.next(p, len);
    if (k == LineReader::Kind::kEnd || k == LineReader::Kind::kTorn) break;
    // A line longer than any of flopsmon's: not a copy of its log.
    if (k == LineReader::Kind::kError || k == LineReader::Kind::kTooLong) return false;
    if (k != LineReader::Kind::kLine) continue;
    lines++;
    unpacked += static_cast<off_t>(len + 1);
    if (unpacked > 8 * kReadBackCap) return false;
    const Seen s{parse_line(p, len, rec, why), rec.stamp, static_cast<off_t>(len + 1)};
    if (s.stamped && !any) any = true, first = s.stamp;
    tail.push_back(s);
    held += s.bytes;
    // Bounded by its entries too, however short the lines: a line of flopsmon's is longer
    // than kMinEntryBytes, so the bound never drops one the byte cap keeps.
    while (held > cap || tail.size() > static_cast<size_t>(cap) / kMinEntryBytes) {
      held -= tail.front().bytes;
      tail.pop_front();
      dropped = true;
    }
  }
  const auto at = std::find_if(tail.rbegin(), tail.rend(), [](const Seen& s) { return s.stamped; });
  if (at == tail.rend()) return false;
  last = at->stamp;
  const uint32_t anchor = newest != nullptr ? *newest : last;
  size_t k = tail.size();
  while (k > 0 && !(tail[--k].stamped && seconds_to(tail[k].stamp, anchor) >= window)) {
  }
  whole = !dropped && k == 0;
  const auto taken = static_cast<long>(tail.size() - k);
  off_t bytes = 0;
  for (size_t j = k; j < tail.size(); j++) bytes += tail[j].bytes;
  piece = {fd, true, 0, 0, lines - taken, taken, bytes};
  return true;
}

// Hands take(p, len) each line a piece holds, as lines_before does.
template <class Take>
bool piece_lines(const Piece& piece, Take take) {
  if (!piece.gz) return lines_before(piece.fd, piece.from, piece.to, take);
  if (lseek(piece.fd, 0, SEEK_SET) != 0) return false;
  LineReader reader(piece.fd);
  long seen = 0;
  for (;;) {
    const char* p;
    size_t len;
    const LineReader::Kind k = reader.next(p, len);
    if (k == LineReader::Kind::kEnd || k == LineReader::Kind::kTorn) return true;
    if (k == LineReader::Kind::kError) return false;
    if (k == LineReader::Kind::kLine && seen++ >= piece.skip) take(p, len);
  }
}

// Feeds the figures the lines before where the follower begins, about the window's span of
// them: they move the window's state on as any line does, but they count in no total (they
// were read before the restart), not even a slowdown that is on in them. When the whole file
// spans less than a window (it was rotated a while ago), its rotated copies follow, newest
// first while the window is short; their lines go in first, oldest first. A copy is taken
// only as an older part of the same stream: its last stamp no later than the newer file's
// first, and less than a window before the newest; and only as the followed file would be:
// a regular file that the sticky-folder rule lets this process read, and one owned by the
// followed file's owner. All within the one cap of bytes taken.
void read_back(const FileFollower& reader, const std::string& path, double window_seconds,
               FollowFigures& figures) {
  const int fd = reader.fd();
  struct stat followed;
  if (fd < 0 || fstat(fd, &followed) != 0) return;
  const off_t to = reader.offset();
  // The line following begins at is the newest; to - 1 holds the newline before it.
  uint32_t newest = 0, oldest = 0;
  bool known = first_stamp(fd, to > 0 ? to - 1 : 0, to + 2 * static_cast<off_t>(kMaxLine), newest);
  // Without a stamp there, about the window's span of lines at the most.
  const off_t from = known ? stretch_from(fd, to, newest, window_seconds, kReadBackCap)
                           : std::max<off_t>(0, to - first_bound(window_seconds, kReadBackCap));
  std::vector<Piece> pieces{{fd, false, from, to, 0, 0, to - from}};  // newest first
  off_t left = kReadBackCap - (to - from);
  // The whole file, short of a window (or no line in it yet): the copies before it.
  // A follower beginning at the file's first line has that line's stamp as the oldest.
  if (to == 0) oldest = newest;
  bool more = from == 0 && (known || to == 0) && (to == 0 || first_stamp(fd, 0, to, oldest)) &&
              seconds_to(oldest, newest) < window_seconds;
  for (const std::string& name : more ? rotated_copies(path) : std::vector<std::string>{}) {
    struct stat st;
    std::string why;
    const int cfd = open_followed(name, st, why, false);
    if (cfd < 0) break;
    Piece piece{cfd, false, 0, st.st_size, 0, 0, 0};
    uint32_t first = 0, last = 0;
    unsigned char magic[2];
    bool ok = st.st_uid == followed.st_uid &&
              !(st.st_dev == followed.st_dev && st.st_ino == followed.st_ino);
    if (ok && read_at(cfd, reinterpret_cast<char*>(magic), 2, 0) == 2 && magic[0] == 0x1f &&
        magic[1] == 0x8b) {
      // Unpacked from its start to reach its end: only one the cap could take packed.
      ok = st.st_size <= left && compressed_piece(cfd, known ? &newest : nullptr, window_seconds,
                                                  left, piece, first, last, more);
    } else if (ok) {
      ok = last_stamp(cfd, st.st_size, last) && first_stamp(cfd, 0, st.st_size, first);
    }
    if (ok && known)
      ok = static_cast<int32_t>(oldest - last) >= 0 && seconds_to(last, newest) < window_seconds;
    if (!ok) {
      close(cfd);
      break;
    }
    if (!known) newest = last, known = true;
    if (!piece.gz) {
      piece.from =
          stretch_from(cfd, st.st_size, last, window_seconds - seconds_to(last, newest), left);
      piece.bytes = piece.to - piece.from;
      more = piece.from == 0;
    }
    left -= piece.bytes;
    oldest = first;
    more = more && seconds_to(first, newest) < window_seconds && left > 0;
    pieces.push_back(piece);
    if (!more) break;
  }
  // Numbered up to 0, so the lines read after them count from 1 as ever.
  long lines = 0;
  bool read = true;
  for (Piece& p : pieces) {
    if (!p.gz) read = read && piece_lines(p, [&](const char*, size_t) { p.lines++; });
    lines += p.lines;
  }
  long line = -lines;
  Record rec;
  std::string why;
  for (auto p = pieces.rbegin(); read && p != pieces.rend(); ++p)
    read = piece_lines(*p, [&](const char* q, size_t len) {
      ++line;
      if (parse_line(q, len, rec, why)) figures.push(rec, line);
    });
  for (size_t k = 1; k < pieces.size(); k++) close(pieces[k].fd);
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
    read_back(*follower, input, window_seconds, window);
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
