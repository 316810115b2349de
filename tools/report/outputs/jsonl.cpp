// One JSON object per run and line on standard output.
#include "jsonl.hpp"

#include "escape.hpp"
#include "exporter.hpp"

namespace report {

// Appends to what row already holds and never clears it. Only the input name is escaped; the other
// values are numbers, a formatted time or null.
void append_json_row(std::string& row, const Row& x) {
  const Record& r = x.rec;
  row += "{\"input\":";
  row += json_string(x.input);
  row += ",\"line\":";
  append_uint(row, static_cast<uint64_t>(x.line));
  row += ",\"stamp\":";
  append_int(row, x.stamp);
  row += ",\"time\":\"";
  row += iso_time_cached(x.stamp);
  row += '"';
  // Keys come from kColumns through index_of, so a key and its value are picked by the same field.
  for (const Field f : kAllFields) {
    row += ",\"";
    row += kColumns[index_of(f)];
    row += "\":";
    append_decimal(row, r[f].sec, r[f].frac, f);
  }
  row += ",\"user\":";
  append_run_span(row, r, Field::kUserBefore);
  row += ",\"system\":";
  append_run_span(row, r, Field::kSysBefore);
  row += ",\"clock\":";
  append_run_span(row, r, Field::kClockBefore);
  row += ",\"rating\":";
  append_int(row, r.rating);
  const GapText g = gap_text(x);
  row += ",\"gap_seconds\":";
  // An empty gap text means there is no value, and a bare comma there would be invalid JSON.
  row += g.seconds.empty() ? "null" : g.seconds;
  row += ",\"gap_cpu_share\":";
  row += g.share.empty() ? "null" : g.share;
  row += "}\n";
}

namespace {

class JsonlExporter : public Exporter {
 public:
  // Holds no state: each run's line goes straight to out, and the inherited finish returns an
  // empty document.
  void row(std::string& out, const Row& r) const override { append_json_row(out, r); }
};

}  // namespace

std::unique_ptr<Exporter> jsonl_exporter() {
  return std::make_unique<JsonlExporter>();
}

}  // namespace report
