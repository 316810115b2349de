// The outputs behind one interface, one exporter per format in a file of its own: each takes
// the runs as rows while an input is read, then each input's figures, and gives its finished
// document, saying where it goes. None writes anything itself: the command line does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rows.hpp"
#include "summary.hpp"
#include "totals.hpp"

namespace report {

// One input's figures once it has been read, or the --follow window's whenever they are due.
struct InputFigures {
  std::string name;
  const Summary* summary = nullptr;  // finished; the plot reads its runs (none in --follow)
  Stats stats;                       // with the events found
  Totals totals;                     // of the whole stream
};

// An exporter's finished output and where it goes.
struct Document {
  std::string file;  // empty: standard output
  std::string text;
};

class Exporter {
 public:
  virtual ~Exporter() = default;
  // Text for standard output before the first row.
  virtual std::string head() const { return {}; }
  // Appends one run's text for standard output to out.
  virtual void row(std::string& /*out*/, const Row& /*row*/) const {}
  // Takes one input's figures, in reading order; the caller keeps them until finish.
  virtual void figures(const InputFigures& /*in*/) {}
  // The document of the figures taken since the last finish, which it forgets: text for
  // standard output (none by default), or the whole of a named file, which is written even
  // when it is empty.
  virtual Document finish() { return {}; }
};

using Exporters = std::vector<std::unique_ptr<Exporter>>;

// One per format; each is defined in its own file.
std::unique_ptr<Exporter> text_exporter(const SlowdownRule& rule, const StarvationRule& starving);
std::unique_ptr<Exporter> json_exporter();
std::unique_ptr<Exporter> csv_exporter();
std::unique_ptr<Exporter> jsonl_exporter();
std::unique_ptr<Exporter> svg_exporter(std::string path, bool relative, const SlowdownRule& rule,
                                       const StarvationRule& starving);
// labels: the --label pairs, formatted; several: an input label on each input's series; cpu:
// the CPU's identity labels for flopsmon_cpu_info, formatted (empty for none).
std::unique_ptr<Exporter> prometheus_exporter(std::string path, std::string labels, bool several,
                                              std::string version, std::string kernel,
                                              std::string cpu = "");

}  // namespace report
