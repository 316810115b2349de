// The reading step's messages on standard error.
#include "reading.hpp"

namespace report {

void complain(const std::string& msg) {
  std::fprintf(stderr, "flopsmon-report: %s\n", text_name(msg).c_str());
}

}  // namespace report
