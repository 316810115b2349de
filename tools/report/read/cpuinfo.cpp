// Lines "key<TAB>: value", entries separated by a blank line, each opened by "processor : N".
#include "cpuinfo.hpp"

#include <fstream>
#include <sstream>

namespace report {

namespace {

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  const size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace

// For cpu 1, the lines under "processor : 0" are passed over, "processor : 1" sets mine and found,
// and "processor : 2" ends the loop. When no entry matches, found stays false and the strings
// empty.
CpuIdentity cpu_identity(const std::string& cpuinfo, int cpu) {
  CpuIdentity id;
  std::istringstream in(cpuinfo);
  bool mine = false;
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, colon)), value = trimmed(line.substr(colon + 1));
    if (key == "processor") {
      // Must come before mine is set again: with cpu < 0 every entry matches, and later ones would
      // overwrite the first.
      if (id.found) break;  // the next entry: ours is complete
      mine = cpu < 0 || value == std::to_string(cpu);
      id.found = mine;
      continue;
    }
    if (!mine) continue;
    if (key == "vendor_id") id.vendor = value;
    if (key == "cpu family") id.family = value;
    if (key == "model") id.model = value;
    if (key == "model name") id.model_name = value;
    if (key == "microcode") id.microcode = value;
  }
  return id;
}

std::string read_cpuinfo(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  // A failed open leaves the stream false; cpu_identity finds no entry in the empty text.
  return in ? text.str() : "";
}

}  // namespace report
