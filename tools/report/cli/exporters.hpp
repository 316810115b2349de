// The set of exporters the options ask for, built once.
#pragma once

#include <string>

#include "exporter.hpp"
#include "options.hpp"

namespace report {

// The exporters the options ask for, those that write standard output first. version and
// kernel go into the metrics' build information.
Exporters make_exporters(const Options& o, const std::string& version, const std::string& kernel);

}  // namespace report
