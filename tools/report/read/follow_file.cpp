// A log followed by name: read to its end, then across renames, truncation and new files.
#include "follow_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace report {

namespace {

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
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

}  // namespace

FileFollower::FileFollower(std::string path) : path_(std::move(path)) {
  open_named(true);
}

FileFollower::~FileFollower() {
  if (fd_ >= 0) close(fd_);
}

bool FileFollower::open_named(bool at_last_line) {
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  consumed_ = 0;
  start_ = end_ = 0;
  skipping_ = false;
  if (!at_last_line || st.st_size == 0) return true;
  // The start of the last whole line: just past the newline before the file's last newline.
  const off_t size = st.st_size;
  const off_t from = size > static_cast<off_t>(kSize) ? size - static_cast<off_t>(kSize) : 0;
  const ssize_t got = read_at(fd, buf_, static_cast<size_t>(size - from), from);
  if (got <= 0) return true;
  const char* last = static_cast<const char*>(memrchr(buf_, '\n', static_cast<size_t>(got)));
  if (last == nullptr) {
    // No line ends here. From the file's start, the line is still being written; further
    // in, what follows up to the next newline is the rest of a line this reader never saw whole.
    consumed_ = from == 0 ? 0 : from + got;
    skipping_ = from > 0;
    return true;
  }
  const char* before =
      static_cast<const char*>(memrchr(buf_, '\n', static_cast<size_t>(last - buf_)));
  if (before != nullptr)
    consumed_ = from + (before - buf_) + 1;
  else if (from == 0)
    consumed_ = 0;
  else
    consumed_ = from + (last - buf_) + 1;  // the last line is too long to be one of ours
  return true;
}

// Reads from consumed_ on, again from the first byte not handed out.
int FileFollower::fill() {
  const size_t had = end_ - start_;
  const ssize_t got = read_at(fd_, buf_, kSize, consumed_);
  if (got < 0) return -1;
  start_ = 0;
  end_ = static_cast<size_t>(got);
  return end_ > had ? 1 : 0;
}

bool FileFollower::look() {
  if (fd_ < 0) return open_named(false);
  struct stat st;
  if (fstat(fd_, &st) == 0 && st.st_size < consumed_) {
    // Emptied or cut below what was handed out (copytruncate, or by hand): what is there now
    // was written since.
    truncations_++;
    consumed_ = 0;
    start_ = end_ = 0;
    skipping_ = false;
    return true;
  }
  struct stat named;
  if (stat(path_.c_str(), &named) != 0 || (named.st_dev == dev_ && named.st_ino == ino_) ||
      named.st_size == 0)
    return false;
  // The name holds another file with lines in it. Its writer started after the old one
  // stopped, so what the old file holds now is all it will: read that to its end first.
  const int more = fill();
  if (more != 0) return more > 0;
  if (!open_named(false)) return false;
  rotations_++;
  return true;
}

LineReader::Kind FileFollower::next(const char*& p, size_t& len, int timeout_ms) {
  const long long deadline = timeout_ms < 0 ? 0 : now_ms() + timeout_ms;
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
        start_ = end_ = 0;
      }
      const int got = fill();
      if (got < 0) return LineReader::Kind::kError;
      if (got > 0) continue;
    }
    if (look()) continue;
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
