// The plot of every input read, as the document of its file.
#include "exporter.hpp"
#include "plot.hpp"

namespace report {

namespace {

class SvgExporter : public Exporter {
 public:
  SvgExporter(std::string path, bool relative, const SlowdownRule& rule,
              const StarvationRule& starving)
      : path_(std::move(path)), relative_(relative), rule_(rule), starving_(starving) {}
  // Only what has runs to draw: the window's figures of --follow come without them.
  void figures(const InputFigures& in) override {
    if (in.summary != nullptr) inputs_.push_back(&in);
  }
  // With no input read the plot is empty, but the file is still written.
  Document finish() override {
    std::vector<PlotSeries> series;
    for (const InputFigures* in : inputs_) {
      const Summary& sum = *in->summary;
      series.push_back({.name = in->name,
                        .runs = &sum.runs(),
                        .unrated = &sum.unrated(),
                        .events = &in->stats.events,
                        .shares = &sum.shares(),
                        .misbooked = &sum.misbooked_stamps(),
                        .restarts = &in->stats.restart_lines,
                        .clock_steps = &in->stats.clock_steps,
                        .baseline_now = in->stats.slowdowns.baseline_now});
    }
    const PlotLayout layout = layout_plot(series, relative_, rule_);
    Document d{path_, render_svg(layout, series, rule_, starving_)};
    inputs_.clear();
    return d;
  }

 private:
  std::string path_;
  bool relative_;
  SlowdownRule rule_;
  StarvationRule starving_;
  std::vector<const InputFigures*> inputs_;
};

}  // namespace

std::unique_ptr<Exporter> svg_exporter(std::string path, bool relative, const SlowdownRule& rule,
                                       const StarvationRule& starving) {
  return std::make_unique<SvgExporter>(std::move(path), relative, rule, starving);
}

}  // namespace report
