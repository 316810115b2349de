// The line splitter: whole lines from a descriptor, torn and over-long lines told apart.
#include "lines.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace report {

// Reads more at the end of the buffer: 1 when bytes came, 0 at the end of input, -1 on error.
int LineReader::fill() {
  if (start_ > 0) {
    std::memmove(buf_, buf_ + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  for (;;) {
    const ssize_t got = read(fd_, buf_ + end_, kSize - end_);
    if (got > 0) {
      end_ += static_cast<size_t>(got);
      return 1;
    }
    if (got == 0) {
      eof_ = true;
      return 0;
    }
    if (errno != EINTR) return -1;
  }
}

LineReader::Kind LineReader::next(const char*& p, size_t& len, int timeout_ms) {
  bool& skipping = skipping_;
  for (;;) {
    const char* nl = static_cast<const char*>(std::memchr(buf_ + start_, '\n', end_ - start_));
    if (nl != nullptr) {
      p = buf_ + start_;
      len = static_cast<size_t>(nl - p);
      start_ = static_cast<size_t>(nl - buf_) + 1;
      // However the bytes arrived, a line longer than any accepted one is reported as such.
      if (skipping || len > kMaxLine) {
        skipping = false;
        return Kind::kTooLong;
      }
      return Kind::kLine;
    }
    if (end_ - start_ > kMaxLine) {
      // Far too long to be a line of ours: drop what is here and look for its end.
      skipping = true;
      start_ = end_ = 0;
    }
    if (eof_) break;
    if (timeout_ms >= 0) {
      pollfd pfd{fd_, POLLIN, 0};
      const int ready = poll(&pfd, 1, timeout_ms);
      if (ready == 0 || (ready < 0 && errno == EINTR)) return Kind::kWait;
    }
    if (fill() < 0) return Kind::kError;
  }
  if (skipping) {
    skipping = false;
    start_ = end_ = 0;
    return Kind::kTooLong;
  }
  if (end_ > start_) {
    p = buf_ + start_;
    len = end_ - start_;
    start_ = end_;
    return Kind::kTorn;
  }
  return Kind::kEnd;
}

}  // namespace report
