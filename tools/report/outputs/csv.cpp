// One CSV row per run on standard output (RFC 4180, with a header).
#include "csv.hpp"

#include "escape.hpp"
#include "exporter.hpp"

namespace report {

std::string csv_header() {
  std::string h = "input,line,stamp,time";
  for (const char* c : kColumns) (h += ',') += c;
  return h + ",user,system,clock,rating,gap_seconds,gap_cpu_share\r\n";
}

void append_csv_row(std::string& row, const Row& x) {
  const Record& r = x.rec;
  row += csv_field(x.input);
  row += ',';
  append_uint(row, static_cast<uint64_t>(x.line));
  row += ',';
  append_int(row, x.stamp);
  row += ',';
  row += iso_time_cached(x.stamp);
  for (const Field f : kAllFields) {
    row += ',';
    append_decimal(row, r[f].sec, r[f].frac, f);
  }
  for (const Field f : {Field::kUserBefore, Field::kSysBefore, Field::kClockBefore}) {
    row += ',';
    append_run_span(row, r, f);
  }
  row += ',';
  append_int(row, r.rating);
  const GapText g = gap_text(x);
  row += ',';
  row += g.seconds;
  row += ',';
  row += g.share;
  row += "\r\n";
}

namespace {

class CsvExporter : public Exporter {
 public:
  std::string head() const override { return csv_header(); }
  void row(std::string& out, const Row& r) const override { append_csv_row(out, r); }
};

}  // namespace

std::unique_ptr<Exporter> csv_exporter() {
  return std::make_unique<CsvExporter>();
}

}  // namespace report
