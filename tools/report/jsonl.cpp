// One JSON object per run and line on standard output.
#include "exporter.hpp"

namespace report {

namespace {

class JsonlExporter : public Exporter {
 public:
  bool has_rows() const override { return true; }
  void row(std::string& out, const Row& r) const override {
    append_json_row(out, r.input, r.line, r.rec, r.stamp, r.gap);
  }
};

}  // namespace

std::unique_ptr<Exporter> jsonl_exporter() {
  return std::make_unique<JsonlExporter>();
}

}  // namespace report
