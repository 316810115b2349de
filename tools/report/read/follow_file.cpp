// A log followed by name: read to its end, then across renames, truncation and new files.
#include "follow_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "files.hpp"

namespace report {

namespace {

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

// Opened without blocking, so a FIFO without a writer cannot hold the open up, and checked
// before a byte is read.
int open_followed(const std::string& name, struct stat& st, std::string& why, bool links) {
  why.clear();
  const size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : name.substr(0, slash);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const int dfd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return -1;
  struct stat entry, dst;
  if (fstatat(dfd, base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || fstat(dfd, &dst) != 0) {
    close(dfd);
    return -1;
  }
  const bool link = S_ISLNK(entry.st_mode);
  if (link && !links) {
    close(dfd);
    why = "will not read " + name + ": a link";
    return -1;
  }
  // Anything but a regular file is refused before it is opened, which for a device could
  // itself do something.
  if (!link && !S_ISREG(entry.st_mode)) {
    close(dfd);
    why = "will not follow " + name + ": " + kind_of(entry.st_mode) +
          "; only regular files are followed";
    return -1;
  }
  if (!may_follow(entry, dst)) {
    close(dfd);
    why = std::string("will not follow ") + name + ": " + (link ? "a link" : "a file") +
          " in a shared sticky folder, owned by neither you nor the folder's owner";
    return -1;
  }
  // A plain entry is opened without following a link, so one put there since is not followed.
  const int fd = openat(dfd, base.c_str(),
                        O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (link ? 0 : O_NOFOLLOW));
  close(dfd);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || (!link && (st.st_dev != entry.st_dev || st.st_ino != entry.st_ino))) {
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    why = "will not follow " + name + ": " + kind_of(st.st_mode) +
          "; only regular files are followed";
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// pread until count bytes or the end of the file: the byte count, or -1.
ssize_t read_at(int fd, char* buf, size_t count, off_t at) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(fd, buf + done, count - done, at + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

FileFollower::FileFollower(std::string path) : path_(std::move(path)) {
  open_named(true);
}

FileFollower::~FileFollower() {
  if (fd_ >= 0) close(fd_);
}

bool FileFollower::refuse(std::string why) {
  error_ = std::move(why);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  return false;
}

FileFollower::Opened FileFollower::open_named(bool at_last_line) {
  struct stat st;
  std::string why;
  const int fd = open_followed(path_, st, why);
  if (fd < 0) {
    if (why.empty()) return Opened::kMissing;
    refuse(why);
    return Opened::kRefused;
  }
  unsigned char magic[2];
  if (read_at(fd, reinterpret_cast<char*>(magic), 2, 0) == 2 && magic[0] == 0x1f &&
      magic[1] == 0x8b) {
    close(fd);
    refuse("will not follow " + path_ +
           ": gzip-compressed (a rotated log, no longer written); read it without --follow");
    return Opened::kRefused;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  consumed_ = base_ = 0;
  start_ = end_ = 0;
  tail_len_ = 0;
  skipping_ = false;
  on_copy_ = false;
  draining_ = false;
  if (!at_last_line || st.st_size == 0) return Opened::kOk;
  // The start of the last whole line: just past the newline before the file's last newline.
  const off_t size = st.st_size;
  const off_t from = size > static_cast<off_t>(kSize) ? size - static_cast<off_t>(kSize) : 0;
  const ssize_t got = read_at(fd, buf_, static_cast<size_t>(size - from), from);
  if (got <= 0) return Opened::kOk;
  const char* last = static_cast<const char*>(memrchr(buf_, '\n', static_cast<size_t>(got)));
  if (last == nullptr) {
    // No line ends here. From the file's start, the line is still being written; further
    // in, what follows up to the next newline is the rest of a line this reader never saw whole.
    consumed_ = from == 0 ? 0 : from + got;
    skipping_ = from > 0;
  } else {
    const char* before =
        static_cast<const char*>(memrchr(buf_, '\n', static_cast<size_t>(last - buf_)));
    if (before != nullptr)
      consumed_ = from + (before - buf_) + 1;
    else if (from == 0)
      consumed_ = 0;
    else
      consumed_ = from + (last - buf_) + 1;  // the last line is too long to be one of ours
  }
  // The bytes read stay, so the first fill can tell whether those before consumed_ changed.
  base_ = from;
  start_ = static_cast<size_t>(consumed_ - from);
  end_ = static_cast<size_t>(got);
  return Opened::kOk;
}

// Keeps the bytes just before consumed_ that the buffer holds, up to kTail: false when it
// holds none of them (none were read yet).
bool FileFollower::keep_tail() {
  const size_t want = std::min(static_cast<size_t>(std::min<off_t>(kTail, consumed_)), start_);
  if (want == 0 && consumed_ > 0) return false;
  std::memcpy(tail_, buf_ + start_ - want, want);
  tail_len_ = want;
  return true;
}

// The file was found cut below what was handed out. When logrotate's copytruncate made it so,
// NAME.1 holds the same bytes up to consumed_ and then what was written before the copy:
// that is read first, then the name from its start. Otherwise what the file holds now was
// all written since, and is read from its start.
void FileFollower::cut(bool known) {
  truncations_++;
  draining_ = false;
  if (on_copy_) {
    // The copy itself cut: go on with the name's file from its start.
    if (open_named(false) != Opened::kOk && fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
    return;
  }
  skipping_ = false;
  start_ = end_ = 0;
  if (known && tail_len_ > 0) {
    struct stat st;
    std::string why;
    const int fd = open_followed(path_ + ".1", st, why);
    bool same = false;
    if (fd >= 0 && !(st.st_dev == dev_ && st.st_ino == ino_)) {
      const off_t from = consumed_ - static_cast<off_t>(tail_len_);
      same = read_at(fd, buf_, tail_len_, from) == static_cast<ssize_t>(tail_len_) &&
             std::memcmp(buf_, tail_, tail_len_) == 0;
    }
    if (same) {
      close(fd_);
      fd_ = fd;
      on_copy_ = true;  // keeps dev_ and ino_: the name's file, to go back to
      base_ = consumed_;
      return;
    }
    if (fd >= 0) close(fd);
  }
  consumed_ = base_ = 0;
  tail_len_ = 0;
}

// Reads from consumed_ on, again from the first byte not handed out, with the bytes kept
// before it first: when those differ, the file was cut and written anew.
int FileFollower::fill() {
  const size_t had = end_ - start_;
  const bool check = keep_tail();
  const size_t lead = check ? tail_len_ : static_cast<size_t>(std::min<off_t>(kTail, consumed_));
  const off_t from = consumed_ - static_cast<off_t>(lead);
  const ssize_t got = read_at(fd_, buf_, lead + kSize, from);
  if (got < 0) return -1;
  if (static_cast<size_t>(got) < lead || (check && std::memcmp(buf_, tail_, lead) != 0)) {
    cut(check);
    return 1;
  }
  base_ = from;
  start_ = lead;
  end_ = static_cast<size_t>(got);
  // A fragment cut away and replaced by a shorter whole line (a full disk) leaves fewer bytes
  // than before, but a line all the same.
  const bool line = std::memchr(buf_ + start_, '\n', end_ - start_) != nullptr;
  return end_ - start_ > had || line ? 1 : 0;
}

bool FileFollower::look() {
  if (fd_ < 0) {
    if (!error_.empty()) return false;
    return open_named(false) == Opened::kOk;
  }
  struct stat st;
  if (fstat(fd_, &st) == 0 && st.st_size < consumed_) {
    cut(keep_tail());  // emptied or cut below what was handed out (copytruncate, or by hand)
    return true;
  }
  struct stat named;
  if (stat(path_.c_str(), &named) != 0 ||
      (named.st_dev == dev_ && named.st_ino == ino_ && !on_copy_) || named.st_size == 0) {
    draining_ = false;
    return false;
  }
  // The name holds another file with lines in it (or, after a copy-truncate, the cut file has
  // lines again). Its writer started after the old one stopped, so what the old file holds now
  // is all it will: that is read to its end first, by next()'s fills, and the name's file is
  // opened at the look after one of them found nothing more. The fill before this look may
  // have run before the old writer's last bytes came.
  if (!draining_) {
    draining_ = true;
    return true;
  }
  const bool was_copy = on_copy_;
  const bool renamed = !(named.st_dev == dev_ && named.st_ino == ino_);
  const Opened o = open_named(false);
  if (o != Opened::kOk) return false;
  if (!was_copy || renamed) rotations_++;
  return true;
}

LineReader::Kind FileFollower::next(const char*& p, size_t& len, int timeout_ms) {
  const long long deadline = timeout_ms < 0 ? 0 : now_ms() + timeout_ms;
  int fills = 0;
  for (;;) {
    if (fd_ >= 0) {
      const char* nl = static_cast<const char*>(std::memchr(buf_ + start_, '\n', end_ - start_));
      if (nl != nullptr) {
        p = buf_ + start_;
        len = static_cast<size_t>(nl - p);
        start_ += len + 1;
        consumed_ += static_cast<off_t>(len + 1);
        if (skipping_ || len > kMaxLine) {
          skipping_ = false;
          return LineReader::Kind::kTooLong;
        }
        return LineReader::Kind::kLine;
      }
      if (end_ - start_ > kMaxLine) {
        // Far too long to be a line of ours: pass over it and look for its end.
        skipping_ = true;
        consumed_ += static_cast<off_t>(end_ - start_);
        start_ = end_;
      }
      if (timeout_ms >= 0 && ++fills > kLookFills) return LineReader::Kind::kWait;
      const int got = fill();
      if (got < 0) {
        error_ = std::string("read error: ") + std::strerror(errno);
        return LineReader::Kind::kError;
      }
      if (got > 0) continue;
    }
    if (look()) continue;
    if (!error_.empty()) return LineReader::Kind::kError;
    if (timeout_ms >= 0) {
      const long long left = deadline - now_ms();
      if (left <= 0) return LineReader::Kind::kWait;
      poll(nullptr, 0, static_cast<int>(left < kPollMs ? left : kPollMs));
    } else {
      poll(nullptr, 0, kPollMs);
    }
  }
}

}  // namespace report
