// The line parser: strict about every byte, since a misread field silently corrupts every
// figure built from it.
#include "record.hpp"

#include <cstring>

namespace report {

namespace {

const char* const kFieldNames[8] = {
    "stamp",      "system before", "system after", "user before",
    "user after", "clock before",  "clock after",  "rating",
};

std::string field_label(int f) {
  return "field " + std::to_string(f + 1) + " (" + kFieldNames[f] + ")";
}

// Digits only, into an unsigned 64-bit value; false on no digits or overflow.
bool digits(const char* p, const char* end, uint64_t& v, bool& overflow) {
  overflow = false;
  if (p == end) return false;
  v = 0;
  for (; p < end; p++) {
    if (*p < '0' || *p > '9') return false;
    const uint64_t d = static_cast<uint64_t>(*p - '0');
    if (v > (UINT64_MAX - d) / 10) overflow = true;
    v = v * 10 + d;
  }
  return true;
}

// An optionally signed decimal integer that must fit [lo, hi]. flopsmon writes no -0: a minus
// sign on zero is a corrupted or forged reading.
enum class Num { kOk, kBad, kRange, kMinusZero };
Num signed_number(const char* p, const char* end, int64_t lo, int64_t hi, int64_t& out) {
  bool neg = false;
  if (p < end && *p == '-') {
    neg = true;
    p++;
  }
  uint64_t v;
  bool overflow;
  if (!digits(p, end, v, overflow)) return Num::kBad;
  if (overflow) return Num::kRange;
  if (neg && v == 0) return Num::kMinusZero;
  if (neg) {
    if (v > static_cast<uint64_t>(INT64_MAX) + 1) return Num::kRange;
    out = v == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(v);
  } else {
    if (v > static_cast<uint64_t>(INT64_MAX)) return Num::kRange;
    out = static_cast<int64_t>(v);
  }
  return out < lo || out > hi ? Num::kRange : Num::kOk;
}

}  // namespace

// Each unit's digits write every count below a second's worth, and no more.
constexpr bool digits_fit() {
  for (const Unit& u : kUnits) {
    int64_t p = 1;
    for (int d = 0; d < u.digits; d++) p *= 10;
    if (p != u.per_second) return false;
  }
  return true;
}
static_assert(digits_fit());

bool total_units(const Reading& r, Field field, int64_t& out) {
  int64_t scaled;
  if (__builtin_mul_overflow(r.sec, unit_of(field).per_second, &scaled)) return false;
  return !__builtin_add_overflow(scaled, r.frac, &out);
}

int64_t Record::units(Field f) const {
  int64_t u;
  return total_units((*this)[f], f, u) ? u : 0;
}

int64_t Record::span(Field before) const {
  return units(after_of(before)) - units(before);
}

bool misbooked(const Record& r) {
  const __int128 user_ns = static_cast<__int128>(r.span(Field::kUserBefore)) * 1000,
                 clock_ns = r.span(Field::kClockBefore);
  return clock_ns >= 10000000 && 4 * user_ns < 3 * clock_ns;
}

RunKind classify(const Record& r) {
  if (r.rating == kUnrated) return RunKind::kUnrated;
  return misbooked(r) ? RunKind::kMisbooked : RunKind::kRated;
}

Continuity continuity(const Record& before, int64_t before_stamp, const Record& after,
                      int64_t after_stamp, int64_t& step_seconds) {
  // A new process starts its CPU clock again from next to nothing.
  if (after[Field::kClockBefore] < before[Field::kClockAfter]) return Continuity::kRestart;
  // Within one process the wall clock moves at least as far as the CPU clock; whole seconds
  // the CPU time covers are the least it must have moved.
  const int64_t cpu = (after.units(Field::kClockAfter) - before.units(Field::kClockAfter)) /
                      unit_of(Field::kClockAfter).per_second;
  const int64_t wall = after_stamp - before_stamp;
  if (wall >= 0 && wall - cpu <= kForwardStep) return Continuity::kNormal;
  step_seconds = wall - cpu;
  return Continuity::kStep;
}

std::string too_long_reason() {
  return "line longer than " + std::to_string(kMaxLine) + " bytes";
}

namespace {

// The fields of a line, split at each " - ": how many there are, the first kLineFields of them
// from start to stop.
constexpr int kLineFields = 8;
int split_fields(const char* p, const char* end, const char* start[kLineFields],
                 const char* stop[kLineFields]) {
  int fields = 0;
  const char* f = p;
  for (const char* q = p; q + 3 <= end; q++) {
    if (q[0] == ' ' && q[1] == '-' && q[2] == ' ') {
      if (fields < kLineFields) {
        start[fields] = f;
        stop[fields] = q;
      }
      fields++;
      f = q + 3;
      q += 2;
    }
  }
  if (fields < kLineFields) {
    start[fields] = f;
    stop[fields] = end;
  }
  return fields + 1;
}

// Reads the reading of field, the line's field fi, from [from, to): false with why set when the
// text is not one or its units do not fit 64 bits.
bool parse_reading(const char* from, const char* to, int fi, Field field, Reading& r,
                   std::string& why) {
  const char* dot = static_cast<const char*>(std::memchr(from, '.', to - from));
  if (dot == nullptr) return why = field_label(fi) + ": expected SECONDS.FRACTION", false;
  const Num s = signed_number(from, dot, INT64_MIN, INT64_MAX, r.sec);
  const Num fr = signed_number(dot + 1, to, INT64_MIN, INT64_MAX, r.frac);
  if (s == Num::kBad || fr == Num::kBad) {
    return why = field_label(fi) + ": expected SECONDS.FRACTION", false;
  }
  if (s == Num::kRange || fr == Num::kRange) {
    return why = field_label(fi) + ": number beyond 64 bits", false;
  }
  if (s == Num::kMinusZero || fr == Num::kMinusZero) {
    return why = field_label(fi) + ": negative zero", false;
  }
  // The fraction is a count written without padding: 0.0000001 would be a count of 1 written
  // as if it were a decimal fraction, which flopsmon never does.
  if (to - dot > 2 && dot[1] == '0') {
    return why = field_label(fi) + ": fraction with leading zeros (not a raw count)", false;
  }
  if (r.sec < 0 || r.frac < 0) return why = field_label(fi) + ": negative reading", false;
  if (r.frac >= unit_of(field).per_second) {
    return why = field_label(fi) + ": fraction " + std::to_string(r.frac) + " is not below " +
                 std::to_string(unit_of(field).per_second),
           false;
  }
  int64_t units;
  if (!total_units(r, field, units)) {
    return why = field_label(fi) + ": number beyond 64 bits", false;
  }
  return true;
}

}  // namespace

bool parse_line(const char* p, size_t len, Record& out, std::string& why) {
  if (len > kMaxLine) return why = too_long_reason(), false;
  if (std::memchr(p, '\0', len)) return why = "NUL byte in line", false;
  if (std::memchr(p, '\r', len)) return why = "carriage return in line (CRLF ending?)", false;
  if (len == 0) return why = "empty line", false;

  const char* start[kLineFields];
  const char* stop[kLineFields];
  const int fields = split_fields(p, p + len, start, stop);
  if (fields != kLineFields) {
    return why = "expected 8 fields separated by \" - \", found " + std::to_string(fields), false;
  }

  uint64_t stamp;
  bool overflow;
  if (!digits(start[0], stop[0], stamp, overflow)) {
    return why = field_label(0) + ": not an unsigned integer", false;
  }
  if (overflow || stamp > UINT32_MAX) return why = field_label(0) + ": beyond 32 bits", false;
  out.stamp = static_cast<uint32_t>(stamp);

  for (int k = 0; k < kFields; k++) {
    const Field field = kAllFields[k];
    if (!parse_reading(start[k + 1], stop[k + 1], k + 1, field, out[field], why)) return false;
  }
  for (const Field before : {Field::kSysBefore, Field::kUserBefore, Field::kClockBefore}) {
    const Field after = after_of(before);
    if (out[after] < out[before]) {
      return why = field_label(index_of(after) + 1) + ": after-reading below its before-reading",
             false;
    }
  }
  int64_t rating;
  const Num rn = signed_number(start[7], stop[7], INT32_MIN, INT32_MAX, rating);
  if (rn == Num::kBad) return why = field_label(7) + ": not an integer", false;
  if (rn == Num::kRange) return why = field_label(7) + ": beyond 32 bits", false;
  if (rn == Num::kMinusZero) return why = field_label(7) + ": negative zero", false;
  out.rating = static_cast<int32_t>(rating);
  return true;
}

}  // namespace report
