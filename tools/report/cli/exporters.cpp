// The set of exporters the options ask for.
#include "exporters.hpp"

#include <set>

#include "cpuinfo.hpp"
#include "escape.hpp"

namespace report {

Exporters make_exporters(const Options& o, const std::string& version, const std::string& kernel) {
  Exporters out;
  // --follow writes no summary: its figures are the window's, and they go to the metrics.
  if (o.mode == Mode::kSummary && !o.follow)
    out.push_back(text_exporter(o.slowdowns, o.starvations));
  if (o.mode == Mode::kJson) out.push_back(json_exporter());
  if (o.mode == Mode::kCsv) out.push_back(csv_exporter());
  if (o.mode == Mode::kJsonl) out.push_back(jsonl_exporter());
  if (!o.svg.empty()) out.push_back(svg_exporter(o.svg, o.relative, o.slowdowns, o.starvations));
  if (!o.prometheus.empty()) {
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
    out.push_back(prometheus_exporter(o.prometheus, labels, several, version, kernel, identity));
  }
  return out;
}

}  // namespace report
