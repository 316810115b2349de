// flopsmon-report: reads flopsmon's stream and summarises, exports or plots it. main parses
// the options, builds the exporters once and hands over to the driver of the path asked for.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers.hpp"
#include "escape.hpp"
#include "exporters.hpp"
#include "files.hpp"
#include "kernels/kernels.hpp"
#include "options.hpp"

#ifndef FLOPSMON_VERSION
#define FLOPSMON_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  // A write cut short by a file size limit then fails with EFBIG and is reported like a full
  // disk, instead of the signal ending the process with no word and a temporary file left.
  std::signal(SIGXFSZ, SIG_IGN);
  report::Options o;
  std::string error;
  switch (report::parse_options(std::vector<std::string>(argv + 1, argv + argc), o, error)) {
    case report::Parsed::kError:
      std::fprintf(stderr, "flopsmon-report: %s\nTry 'flopsmon-report --help'.\n",
                   report::text_name(error).c_str());
      return 2;
    case report::Parsed::kHelp:
      std::fputs(report::usage().c_str(), stdout);
      return report::flush_stdout() ? 0 : 2;
    case report::Parsed::kVersion:
      std::printf("flopsmon-report %s\nkernel variant on this CPU: %s\n", FLOPSMON_VERSION,
                  kernels::active().name);
      return report::flush_stdout() ? 0 : 2;
    case report::Parsed::kRun:
      break;
  }
  report::remove_temporary_on_signals();
  report::Exporters exporters = report::make_exporters(o, FLOPSMON_VERSION, kernels::active().name);
  if (o.follow)
    return report::run_follow(o.inputs[0], o.window, o.interval, exporters, o.slowdowns,
                              o.starvations);
  return report::run_batch(o.inputs, exporters, o.slowdowns, o.starvations);
}
