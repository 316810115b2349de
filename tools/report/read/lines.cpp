// The line splitter: whole lines from a descriptor, torn and over-long lines told apart.
#include "lines.hpp"

#include <poll.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace report {

// The compressed bytes read and not yet inflated, and zlib's state over them.
struct LineReader::Inflater {
  z_stream z{};
  bool ready = false;     // inflateInit2 done
  bool in_member = true;  // inside a gzip member: its end not reached yet
  bool raw_eof = false;
  bool full = false;  // the last inflate filled the buffer: it may hold more output
  // As large as the line buffer: the bytes read before the magic was seen all move here.
  static constexpr size_t kIn = kSize;
  unsigned char in[kIn];
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
};

LineReader::LineReader(int fd) : fd_(fd) {}

LineReader::~LineReader() = default;

void LineReader::reset(int fd) {
  fd_ = fd;
  start_ = end_ = 0;
  eof_ = false;
  skipping_ = false;
  sniffed_ = false;
  gzip_.reset();
  error_.clear();
}

ssize_t LineReader::read_raw(char* to, size_t count) {
  for (;;) {
    const ssize_t got = read(fd_, to, count);
    if (got >= 0 || errno != EINTR) {
      if (got < 0) error_ = std::string("read error: ") + std::strerror(errno);
      return got;
    }
  }
}

// Inflates into the buffer's free end: 1 when bytes came, 0 at the end of the last member,
// -1 on error. Members written one after another (cat a.gz b.gz) are one stream, as for gzip.
int LineReader::inflate_more() {
  Inflater& g = *gzip_;
  for (;;) {
    // More compressed bytes, unless zlib still holds output from those it has.
    if (g.z.avail_in == 0 && !g.raw_eof && !g.full) {
      const ssize_t got = read_raw(reinterpret_cast<char*>(g.in), Inflater::kIn);
      if (got < 0) return -1;
      if (got == 0) g.raw_eof = true;
      g.z.next_in = g.in;
      g.z.avail_in = static_cast<uInt>(got);
    }
    if (!g.in_member) {
      if (g.z.avail_in == 0 && g.raw_eof) return 0;
      if (g.z.avail_in == 0) continue;
      inflateReset(&g.z);
      g.in_member = true;
    }
    g.z.next_out = reinterpret_cast<Bytef*>(buf_ + end_);
    g.z.avail_out = static_cast<uInt>(kSize - end_);
    const int rc = inflate(&g.z, Z_NO_FLUSH);
    const size_t made = kSize - end_ - g.z.avail_out;
    end_ += made;
    g.full = g.z.avail_out == 0;
    if (rc == Z_STREAM_END) {
      g.in_member = false;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      error_ = std::string("corrupt compressed data") +
               (g.z.msg != nullptr ? std::string(" (") + g.z.msg + ")" : std::string());
      return -1;
    }
    if (made > 0) return 1;
    if (g.in_member && g.z.avail_in == 0 && g.raw_eof && !g.full) {
      error_ = "compressed data cut short (a truncated gzip file)";
      return -1;
    }
  }
}

// Reads more at the end of the buffer: 1 when bytes came, 0 at the end of input, -1 on error.
int LineReader::fill() {
  if (start_ > 0) {
    std::memmove(buf_, buf_ + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (gzip_ != nullptr && sniffed_) {
    const int got = inflate_more();
    if (got == 0) eof_ = true;
    return got;
  }
  const ssize_t got = read_raw(buf_ + end_, kSize - end_);
  if (got < 0) return -1;
  if (got == 0) {
    eof_ = true;
    return 0;
  }
  end_ += static_cast<size_t>(got);
  // No line has been handed out before the first two bytes are here (the first is no newline
  // when it could begin gzip's magic), so the buffer begins with the stream's first byte.
  const auto* b = reinterpret_cast<const unsigned char*>(buf_);
  if (!sniffed_ && (b[0] != 0x1f || end_ >= 2)) {
    sniffed_ = true;
    if (b[0] == 0x1f && b[1] == 0x8b) {
      // gzip's magic: what came so far is compressed; it becomes zlib's first input.
      gzip_ = std::make_unique<Inflater>();
      Inflater& g = *gzip_;
      if (inflateInit2(&g.z, 16 + MAX_WBITS) != Z_OK) {
        error_ = "cannot decompress: out of memory";
        return -1;
      }
      g.ready = true;
      static_assert(Inflater::kIn >= kSize, "the first read fits zlib's input");
      std::memcpy(g.in, buf_, end_);
      g.z.next_in = g.in;
      g.z.avail_in = static_cast<uInt>(end_);
      start_ = end_ = 0;
      const int more = inflate_more();
      if (more == 0) eof_ = true;
      return more;
    }
  }
  return 1;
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
    // Compressed bytes already read may hold more lines: no need to wait for the descriptor.
    const bool pending = gzip_ != nullptr && sniffed_ && gzip_->z.avail_in > 0;
    if (timeout_ms >= 0 && !pending) {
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
