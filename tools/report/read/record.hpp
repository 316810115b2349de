// One line of flopsmon's stream, parsed, and the parser's verdict on a line that is not one.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

namespace report {

// A reading is two integers: whole seconds and a raw count of micro- or nanoseconds. The count
// is below one second's worth (the parser sees to it), so two readings of one field compare as
// their times do: by the seconds, then by the count.
struct Reading {
  int64_t sec;
  int64_t frac;
  auto operator<=>(const Reading&) const = default;
};

// The six readings of a line, in its order.
enum class Field { kSysBefore, kSysAfter, kUserBefore, kUserAfter, kClockBefore, kClockAfter };
constexpr int kFields = 6;
constexpr Field kAllFields[kFields] = {Field::kSysBefore, Field::kSysAfter,    Field::kUserBefore,
                                       Field::kUserAfter, Field::kClockBefore, Field::kClockAfter};

constexpr int index_of(Field f) {
  return static_cast<int>(f);
}

// What a field's fraction counts: so many to the second, written with so many decimal digits.
struct Unit {
  int64_t per_second;
  int digits;
};

// Microseconds in the usage fields (getrusage), nanoseconds in the CPU clock's.
constexpr Unit kUnits[kFields] = {{1000000, 6}, {1000000, 6},    {1000000, 6},
                                  {1000000, 6}, {1000000000, 9}, {1000000000, 9}};

constexpr Unit unit_of(Field f) {
  return kUnits[index_of(f)];
}

// The after-reading that pairs with a before-reading.
constexpr Field after_of(Field before) {
  return static_cast<Field>(index_of(before) + 1);
}

// A reading in the field's own unit (µs or ns); false when that overflows 64 bits.
bool total_units(const Reading& r, Field field, int64_t& out);

struct Record {
  uint32_t stamp;
  Reading r[kFields];  // by Field
  int32_t rating;

  Reading& operator[](Field f) { return r[index_of(f)]; }
  const Reading& operator[](Field f) const { return r[index_of(f)]; }
  // A reading in its field's unit; 0 where that passes 64 bits, which no parsed record does.
  int64_t units(Field f) const;
  // The run's span of one pair of readings, after minus before, in their unit: before is
  // kSysBefore, kUserBefore or kClockBefore.
  int64_t span(Field before) const;
};

// The rating flopsmon writes when the rate could not be expressed: a valid line, but no rating.
constexpr int32_t kUnrated = INT32_MIN;

// Stamps are the low 32 bits of the time. Read against the previous stamp of the same stream
// (already unwrapped), a stamp within 2^31 s of it is taken as the nearer one, so a log that
// crosses 2^32 counts on, and a clock set back gives a smaller value; but never one before the
// epoch, which no stamp names: a jump of more than 2^31 s from near it is a jump forward.
constexpr int64_t unwrap(int64_t previous, uint32_t stamp) {
  const int64_t near = previous + static_cast<int32_t>(stamp - static_cast<uint32_t>(previous));
  return near < 0 ? near + (int64_t{1} << 32) : near;
}

// The stamps of one stream unwrapped one after another, as the summary reads them: the first
// as it is, each next against the one before.
struct StreamStamps {
  int64_t last = 0;
  bool started = false;
  int64_t next(uint32_t stamp) {
    last = started ? unwrap(last, stamp) : stamp;
    started = true;
    return last;
  }
};

// A run whose CPU time the kernel booked largely as system time: its user time, in which the
// rating is timed, covers less than three quarters of its CPU-clock time, the precise figure.
// The split is sampled in scheduler ticks, so a run's system time comes in whole ticks and its
// rating rises as its user share falls; normal runs here keep 0.78 to 1 of the clock, and at
// low priority beside other work a whole run can land in system time and its rating come out
// many times too high, or unrated. Runs under 10 ms of CPU clock, a tick at the coarsest, are
// not judged. The rating of a misbooked run is not the machine's speed.
bool misbooked(const Record& r);

// What a run's rating tells: the machine's speed, nothing (kUnrated), or not the speed (a
// misbooked run). Every count and every series splits the runs this one way.
enum class RunKind { kRated, kUnrated, kMisbooked };
RunKind classify(const Record& r);

// A step forward is told from a pause (the process stopped, the host suspended) only by its
// size: one this many seconds beyond the CPU time that passed.
constexpr int64_t kForwardStep = 3600;

// What one record says about the wall clock after the one before it in the same stream.
enum class Continuity { kNormal, kRestart, kStep };
Continuity continuity(const Record& before, int64_t before_stamp, const Record& after,
                      int64_t after_stamp, int64_t& step_seconds);

// The longest line accepted; flopsmon's lines are under 200 bytes.
constexpr size_t kMaxLine = 4096;

// Why a line longer than kMaxLine is rejected, whether the parser or a line reader found it.
std::string too_long_reason();

// Parses one line without its newline. On failure returns false and sets why to the reason
// reported to the user.
bool parse_line(const char* p, size_t len, Record& out, std::string& why);

}  // namespace report
