// Splits a file descriptor's bytes into lines without holding more than one buffer of them.
#pragma once

#include <cstddef>
#include <string>

#include "record.hpp"

namespace report {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // Starts on another input.
  void reset(int fd) {
    fd_ = fd;
    start_ = end_ = 0;
    eof_ = false;
    skipping_ = false;
  }

  enum class Kind { kLine, kTooLong, kTorn, kEnd, kError, kWait };
  // The next line, without its newline. kTooLong lines have been skipped to their newline;
  // kTorn is a last line without one. The pointer is valid until the next call. With a
  // timeout of 0 or more milliseconds, kWait says that no whole line came within it.
  Kind next(const char*& p, size_t& len, int timeout_ms = -1);

 private:
  int fill();
  int fd_;
  static constexpr size_t kSize = 1 << 16;
  static_assert(kSize > 2 * kMaxLine, "the buffer holds any accepted line");
  char buf_[kSize];
  size_t start_ = 0, end_ = 0;
  bool eof_ = false;
  bool skipping_ = false;
};

}  // namespace report
