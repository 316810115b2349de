// One CSV row per run on standard output (RFC 4180, with a header).
#include "exporter.hpp"

namespace report {

namespace {

class CsvExporter : public Exporter {
 public:
  std::string head() const override { return csv_header(); }
  bool has_rows() const override { return true; }
  void row(std::string& out, const Row& r) const override {
    append_csv_row(out, r.input, r.line, r.rec, r.stamp, r.gap);
  }
};

}  // namespace

std::unique_ptr<Exporter> csv_exporter() {
  return std::make_unique<CsvExporter>();
}

}  // namespace report
