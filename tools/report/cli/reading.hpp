// The reading step both paths share: one input line by line, each line parsed, each run
// counted in the stream's totals, handed to the path's own consumer (the summary, the window)
// and written as a row by the per-run formats; each rejected line counted, and the first few
// of an input reported on standard error as NAME:LINE: reason, the rest as a count.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "escape.hpp"
#include "exporter.hpp"
#include "lines.hpp"
#include "record.hpp"
#include "totals.hpp"

namespace report {

// A message on standard error; the names and arguments it quotes may hold any bytes, and each
// stays on its line.
void complain(const std::string& msg);

// One input as the reading step keeps it.
struct Input {
  Input(std::string input, std::string rows) : name(std::move(input)), row_name(std::move(rows)) {}
  std::string name;      // for the messages: the file being read
  std::string row_name;  // the name its rows give it
  // A rotated log is one input read from several files: its lines are numbered on through
  // them (offset: those of the files before), its messages give the file's own line.
  long offset = 0;
  long line = 0;  // of the file being read
  Totals totals;  // rejected lines included
  StreamStamps stamps;
  bool have_last = false;  // the line before, for the rows' gaps
  Record last{};
  long unshown = 0;  // rejected lines past the first kShownRejected, not reported yet
};

// The rejected lines of an input reported one by one; a log of garbage would otherwise put a
// message per line into the journal.
constexpr long kShownRejected = 10;

// Reports the rejected lines not shown since the last call, as one count (at the end of an
// input, and every interval of --follow).
void report_unshown(Input& in);

enum class ReadEnd {
  kEnd,          // the input ended, or on_wait or the consumer stopped the reading
  kReadError,    // reported
  kOutputError,  // a row could not be written; left for the caller to report
};

// Reads `in` line by line from reader (a LineReader or a FileFollower). consume(record, line)
// takes each run (false: stop reading); write(text) writes the exporters' rows of each run,
// when they have some (false: the output is broken); consume and the rows number the lines
// through the whole input. on_wait serves --follow: it runs before the first line, whenever
// no whole line came within the timeout it sets (-1: wait for ever) and, while it sets one,
// after every line; it returns false to stop reading.
template <class Reader, class Consume, class Write, class Wait>
ReadEnd read_input(Reader& reader, Input& in, const Exporters& exporters, Consume consume,
                   Write write, Wait on_wait) {
  long& line = in.line;
  const char* p;
  size_t len;
  Record rec;
  std::string why, text;
  int timeout_ms = -1;
  if (!on_wait(timeout_ms)) return ReadEnd::kEnd;
  for (;;) {
    const auto kind = reader.next(p, len, timeout_ms);
    if (kind == LineReader::Kind::kEnd) return ReadEnd::kEnd;
    if (kind == LineReader::Kind::kWait) {
      if (!on_wait(timeout_ms)) return ReadEnd::kEnd;
      continue;
    }
    if (kind == LineReader::Kind::kError) {
      complain(in.name + ": " + reader.error());
      return ReadEnd::kReadError;
    }
    line++;
    bool ok = false;
    if (kind == LineReader::Kind::kTooLong) {
      why = too_long_reason();
    } else if (kind == LineReader::Kind::kTorn) {
      why = "last line has no newline (torn)";
    } else {
      ok = parse_line(p, len, rec, why);
    }
    if (ok) {
      in.totals.add(rec);
      if (!consume(rec, in.offset + line)) return ReadEnd::kEnd;
      text.clear();
      const Row row{in.row_name, in.offset + line, rec, in.stamps.next(rec.stamp),
                    in.have_last ? &in.last : nullptr};
      for (const auto& e : exporters) e->row(text, row);
      in.last = rec;
      in.have_last = true;
      if (!text.empty() && !write(text)) return ReadEnd::kOutputError;
    } else {
      if (in.totals.rejected < kShownRejected)
        std::fprintf(stderr, "%s:%ld: %s\n", text_name(in.name).c_str(), line, why.c_str());
      else
        in.unshown++;
      in.totals.rejected++;
    }
    if (timeout_ms >= 0 && !on_wait(timeout_ms)) return ReadEnd::kEnd;
  }
}

}  // namespace report
