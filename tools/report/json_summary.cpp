// The summary as JSON on standard output: one object per input and line.
#include "exporter.hpp"

namespace report {

namespace {

class JsonExporter : public Exporter {
 public:
  // The order of these calls is the order of the lines in the output.
  void figures(const InputFigures& in) override { out_ += summary_json(in.name, in.stats); }
  bool finish(std::string& out, std::string&) override {
    // Appends, so whatever the caller already has in out stays. Clearing out_ afterwards keeps a
    // further call from writing the same objects again.
    out += out_;
    out_.clear();
    return true;
  }

 private:
  std::string out_;
};

}  // namespace

std::unique_ptr<Exporter> json_exporter() {
  return std::make_unique<JsonExporter>();
}

}  // namespace report
