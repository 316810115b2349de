// The identity of one CPU from the kernel's /proc/cpuinfo, for the metrics' peer groups: hosts
// with the same model and kernel variant should rate alike.
#pragma once

#include <string>

namespace report {

struct CpuIdentity {
  bool found = false;
  std::string vendor, family, model, model_name, microcode;
};

// The entry of processor cpu in the text of /proc/cpuinfo, or the first entry when cpu < 0 (a
// monitor the scheduler moves runs on any of them; they are alike on all but odd hosts).
CpuIdentity cpu_identity(const std::string& cpuinfo, int cpu);

// The file's text, or empty when it cannot be read.
std::string read_cpuinfo(const char* path = "/proc/cpuinfo");

}  // namespace report
