// flopsmon-check's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace check {

struct options {
  double seconds = 10;    // per CPU
  std::vector<int> cpus;  // empty: every CPU the process may run on
  bool seed_given = false;
  uint64_t seed = 0;
  bool json = false;
  std::string prometheus;  // empty: none
};

enum class parsed { run, help, version, error };
parsed parse_options(const std::vector<std::string>& args, options& o, std::string& error);

// A CPU list as the kernel writes them: "0-3,8,10-11"; ascending or not, each CPU once.
bool parse_cpu_list(const std::string& text, std::vector<int>& cpus, std::string& error);

std::string usage();

}  // namespace check
