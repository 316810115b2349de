// The set of exporters the options ask for, and the option table's factories that need the options.
#include "exporters.hpp"

#include <algorithm>
#include <set>

#include "cpuinfo.hpp"
#include "escape.hpp"

namespace report {

std::unique_ptr<Exporter> plot_exporter(const ExportSetup& s) {
  const Options& o = s.options;
  return svg_exporter(s.file, o.relative, o.slowdowns, o.starvations);
}

std::unique_ptr<Exporter> metrics_exporter(const ExportSetup& s) {
  const Options& o = s.options;
  std::string labels;
  int cpu = -1;  // the monitored core, where a cpu label names one
  for (const auto& [name, value] : o.labels) {
    // An empty value is no label to Prometheus: the units pass mode= for no mode.
    if (value.empty()) continue;
    if (!labels.empty()) labels += ',';
    labels += label(name, value);
    if (name == "cpu" && !value.empty() && value.size() < 6 &&
        value.find_first_not_of("0123456789") == std::string::npos)
      cpu = std::stoi(value);
  }
  const CpuIdentity id = cpu_identity(read_cpuinfo(), cpu);
  const std::string identity =
      id.found ? label("vendor", id.vendor) + "," + label("family", id.family) + "," +
                     label("model", id.model) + "," + label("model_name", id.model_name) + "," +
                     label("microcode", id.microcode)
               : "";
  // An input label whenever several inputs are named, even if only one could be read, so
  // the series keep their names from one run to the next.
  const bool several = std::set<std::string>(o.inputs.begin(), o.inputs.end()).size() > 1;
  return prometheus_exporter(s.file, labels, several, s.version, s.kernel, identity);
}

Exporters make_exporters(const Options& o, const std::string& version, const std::string& kernel) {
  Exporters out;
  const auto shown = [](const Output& x) { return !x.row->format.takes_file; };
  // --follow writes no summary: its figures are the window's, and they go to the metrics.
  if (!o.follow && std::ranges::none_of(o.outputs, shown))
    out.push_back(text_exporter(o.slowdowns, o.starvations));
  for (const bool file : {false, true})
    for (const Output& x : o.outputs)
      if (x.row->format.takes_file == file)
        out.push_back(x.row->format.make({o, x.file, version, kernel}));
  return out;
}

}  // namespace report
