// What the per-run formats (CSV and JSON lines) share: a run as a row, its readings as
// decimal seconds, its stamp as a time, and the gap since the line before.
#pragma once

#include <cstdint>
#include <string>

#include "record.hpp"

namespace report {

// One run as the per-run formats write it.
struct Row {
  const std::string& input;  // the name the rows give the input
  long line;
  const Record& rec;
  int64_t stamp;         // unwrapped within its stream (StreamStamps)
  const Record* before;  // the input's valid line before it; nullptr for its first
};

// The columns of the six readings, in field order.
extern const char* const kColumns[6];

// Appends v in decimal. Inline, as these run for every field of every row.
inline void append_uint(std::string& out, uint64_t v) {
  char buf[24];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  out.append(p, buf + sizeof buf);
}

inline void append_int(std::string& out, int64_t v) {
  if (v < 0) {
    out += '-';
    append_uint(out, 0 - static_cast<uint64_t>(v));
  } else {
    append_uint(out, static_cast<uint64_t>(v));
  }
}

// A reading as decimal seconds with exactly 6 or 9 digits after the point. Readings are never
// negative (the parser sees to it), and a run's span is a difference of ordered readings.
inline void append_decimal(std::string& out, int64_t sec, int64_t frac, Field field) {
  append_uint(out, static_cast<uint64_t>(sec));
  out += '.';
  char digits[9];
  const int n = unit_of(field).digits;
  auto f = static_cast<uint64_t>(frac);
  for (int k = n - 1; k >= 0; k--) {
    digits[k] = static_cast<char>('0' + f % 10);
    f /= 10;
  }
  out.append(digits, static_cast<size_t>(n));
}

// The run's span of one reading pair (before at field f), as decimal seconds.
void append_run_span(std::string& out, const Record& r, Field f);

// iso_time of the stamp.
const std::string& iso_time_cached(int64_t stamp);

// The wall-clock seconds since the line before and the CPU share over them, as text; "" where
// there is none: no line before, or for the share, no wall time passed, the clock was set
// (back, or forward beyond a pause) or a new process started its CPU clock again.
struct GapText {
  std::string seconds, share;
};
GapText gap_text(const Row& row);

}  // namespace report
