// Splits a file descriptor's bytes into lines without holding more than one buffer of them;
// a gzip stream (known by its first two bytes, whatever its name) is decompressed on the way.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "record.hpp"

namespace report {

class LineReader {
 public:
  explicit LineReader(int fd);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  // Starts on another input.
  void reset(int fd);

  enum class Kind { kLine, kTooLong, kTorn, kEnd, kError, kWait };
  // The next line, without its newline. kTooLong lines have been skipped to their newline;
  // kTorn is a last line without one. The pointer is valid until the next call. With a
  // timeout of 0 or more milliseconds, kWait says that no whole line came within it. kError:
  // the input could not be read, or its compressed data is corrupt or cut short (error() says
  // which); the lines before were handed out, the fragment after the last of them is not.
  Kind next(const char*& p, size_t& len, int timeout_ms = -1);
  const std::string& error() const { return error_; }
  // Whether the input is gzip-compressed (known once the first line was asked for).
  bool compressed() const { return gzip_ != nullptr && sniffed_; }

 private:
  struct Inflater;
  int fill();
  int inflate_more();
  ssize_t read_raw(char* to, size_t count);
  int fd_;
  static constexpr size_t kSize = 1 << 16;
  static_assert(kSize > 2 * kMaxLine, "the buffer holds any accepted line");
  char buf_[kSize];
  size_t start_ = 0, end_ = 0;
  bool eof_ = false;
  bool skipping_ = false;
  bool sniffed_ = false;  // the first bytes were looked at
  std::unique_ptr<Inflater> gzip_;
  std::string error_;
};

}  // namespace report
