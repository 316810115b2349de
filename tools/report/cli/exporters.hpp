// The set of exporters the options ask for, built once, and the formats' factories.
#pragma once

#include <string>

#include "exporter.hpp"
#include "options.hpp"

namespace report {

// The exporters the options ask for, those that write standard output first. version and
// kernel go into the metrics' build information.
Exporters make_exporters(const Options& o, const std::string& version, const std::string& kernel);

// The factories of the option table's formats (options.cpp): an exporter that takes nothing
// from the options as it is, and those built from them.
template <std::unique_ptr<Exporter> (*make)()>
std::unique_ptr<Exporter> plain(const ExportSetup&) {
  return make();
}
// The plot, drawn with the options' rules (and --relative).
std::unique_ptr<Exporter> plot_exporter(const ExportSetup& s);
// The metrics, with the --label pairs on every series, an input label when several inputs are
// named, and the CPU's identity.
std::unique_ptr<Exporter> metrics_exporter(const ExportSetup& s);

}  // namespace report
