// The two paths, each a small driver over the one reading step (reading.hpp): the inputs read
// one after another and their figures handed to the exporters at the end, or one input
// followed and the figures of its window handed to them every interval.
#pragma once

#include <string>
#include <vector>

#include "deliver.hpp"
#include "exporter.hpp"
#include "slowdown.hpp"
#include "starvation.hpp"

namespace report {

// Reads each input (a file, or "-" for standard input) whole, one after another; one named
// twice is read once, and the files of a rotated log are one input (rotated.hpp). The exit status:
// 0, 1 when lines were rejected, 2 when an input could not be read or an output not be written.
int run_batch(const std::vector<std::string>& inputs, Exporters& exporters,
              const SlowdownRule& rule, const StarvationRule& starving);

// Follows one input ("-": standard input, else a file by name) until it ends; the figures of
// the last window_seconds of stamps go to the exporters every interval_seconds of this
// process's time and at the end. The exit status as run_batch's; 2 as well once the figures
// could not be written for a minute.
int run_follow(const std::string& input, double window_seconds, double interval_seconds,
               Exporters& exporters, const SlowdownRule& rule, const StarvationRule& starving);

}  // namespace report
