// The side-by-side text summary of every input read, on standard output.
#include "exporter.hpp"

namespace report {

namespace {

// Inputs are held back until finish because the summary sets them side by side; names_ and stats_
// grow together, so one index means the same input in both.
class TextExporter : public Exporter {
 public:
  TextExporter(const SlowdownRule& rule, const StarvationRule& starving)
      : rule_(rule), starving_(starving) {}
  void figures(const InputFigures& in) override {
    names_.push_back(in.name);
    stats_.push_back(in.stats);
  }
  bool finish(std::string& out, std::string&) override {
    // With no inputs, out is left as it came.
    if (!names_.empty()) out += summary_text(names_, stats_, rule_, starving_);
    // Cleared so a second finish doesn't repeat these inputs.
    names_.clear();
    stats_.clear();
    return true;
  }

 private:
  // Held by value, so the caller's rules need not outlive the exporter.
  SlowdownRule rule_;
  StarvationRule starving_;
  std::vector<std::string> names_;
  std::vector<Stats> stats_;
};

}  // namespace

std::unique_ptr<Exporter> text_exporter(const SlowdownRule& rule, const StarvationRule& starving) {
  return std::make_unique<TextExporter>(rule, starving);
}

}  // namespace report
