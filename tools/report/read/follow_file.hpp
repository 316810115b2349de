// Follows a log by its name as it grows, is rotated and is truncated, handing out whole lines
// only and never one it has handed out before: what `--follow FILE` reads.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "lines.hpp"
#include "record.hpp"

namespace report {

// pread until count bytes or the end of the file: the byte count, or -1.
ssize_t read_at(int fd, char* buf, size_t count, off_t at);

// Opens name for reading if it is a regular file this process may read as the kernel's rule
// for shared sticky folders has it, st its status; a link to one only with links. -1 with why
// empty: not there (or changed while looked at; look again); -1 with why set: there, and
// refused.
int open_followed(const std::string& name, struct stat& st, std::string& why, bool links = true);

class FileFollower {
 public:
  // Starts at the last whole line of the file, so the first figures have a run to show; a file
  // that is missing is waited for and then read from its start.
  explicit FileFollower(std::string path);
  ~FileFollower();
  FileFollower(const FileFollower&) = delete;
  FileFollower& operator=(const FileFollower&) = delete;

  // As LineReader::next, but a line without its newline yet is waited for, never handed out,
  // and the end of the file is no end of input: kWait once no whole line came within
  // timeout_ms (-1: wait for ever), or with a timeout, once kLookFills buffers were read without
  // a line end, so a long run of bytes without one never holds the caller up. kError when the
  // file cannot be read or will not be followed (error() says why; the follower stays stopped).
  LineReader::Kind next(const char*& p, size_t& len, int timeout_ms = -1);
  const std::string& error() const { return error_; }

  // How often the name was found to point to another file, and how often the file was found
  // cut below what had been read (by its size, or by the bytes before that offset no longer
  // being those read there).
  long rotations() const { return rotations_; }
  long truncations() const { return truncations_; }

  // The file as it is open (-1 when it is missing) and the offset reading goes on from: for
  // reading back what came before.
  int fd() const { return fd_; }
  off_t offset() const { return consumed_; }

  // How long a wait sleeps between looks at the file, in milliseconds.
  static constexpr int kPollMs = 200;
  static constexpr int kLookFills = 16;

 private:
  enum class Opened { kOk, kMissing, kRefused };
  Opened open_named(bool at_last_line);
  bool look();  // true when there may be more to read; reads no bytes itself
  int fill();   // 1 bytes came (or the file was found cut: read again), 0 none, -1 error
  bool keep_tail();
  void cut(bool known);  // known: tail_ holds the bytes before consumed_
  bool refuse(std::string why);
  std::string path_;
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  // The file offset just past the newest line handed out. The buffer holds the file's bytes
  // from base_ on, so consumed_ = base_ + start_; bytes after the last newline are read again
  // at every fill, so a fragment that the writer cuts off again (a full disk) is never glued to
  // what replaces it.
  off_t consumed_ = 0, base_ = 0;
  // Up to kTail bytes just before consumed_, as read: a fill reads them again first, and a
  // file where they differ was cut and written anew, whatever its size. Lines carry their
  // stamp and nanosecond clocks, so the last one is never written twice.
  static constexpr size_t kTail = 256;
  char tail_[kTail];
  size_t tail_len_ = 0;
  static constexpr size_t kSize = 1 << 16;
  static_assert(kSize > 2 * kMaxLine, "the buffer holds any accepted line");
  char buf_[kTail + kSize];
  size_t start_ = 0, end_ = 0;
  bool skipping_ = false;  // inside a line too long to be one of flopsmon's
  bool on_copy_ = false;   // reading the rest of NAME.1 after a copy-truncate
  bool draining_ = false;  // the name holds another file: reading this one to its end first
  long rotations_ = 0, truncations_ = 0;
  std::string error_;
};

}  // namespace report
