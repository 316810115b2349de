// The reading step's messages on standard error.
#include "reading.hpp"

namespace report {

void complain(const std::string& msg) {
  std::fprintf(stderr, "flopsmon-report: %s\n", text_name(msg).c_str());
}

void report_unshown(Input& in) {
  if (in.unshown == 0) return;
  std::fprintf(stderr, "%s: %ld more rejected line%s not shown (%ld in all)\n",
               text_name(in.name).c_str(), in.unshown, in.unshown == 1 ? "" : "s",
               in.totals.rejected);
  // The count starts over for the next call, while totals.rejected runs on: 15 rejected lines give
  // 5 more not shown, 15 in all.
  in.unshown = 0;
}

}  // namespace report
