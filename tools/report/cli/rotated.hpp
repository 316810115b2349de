// The inputs of one run as the command line names them, with the files of one rotated log
// (NAME with its NAME.N and NAME.N.gz, as logrotate numbers them) made one input.
#pragma once

#include <string>
#include <vector>

namespace report {

struct InputGroup {
  std::string name;                // NAME for a rotated log, else the file's own name
  std::vector<std::string> files;  // read one after another as one stream: oldest first
};

struct Grouping {
  std::vector<InputGroup> inputs;  // in the order of their first name on the command line
  std::vector<std::string> notes;  // for standard error: names dropped, and why
};

// Groups the names: NAME, given, takes every given NAME.N and NAME.N.gz (N a positive
// integer without leading zeros) as its older files, highest N first and NAME last. Without
// NAME they stay inputs of their own, as numbered files may be separate logs. A name given
// twice is read once; of NAME.N and NAME.N.gz both given (logrotate compressing: the .gz may
// still be growing) only NAME.N is read. "-" is standard input and heads no group. A pure
// function of the names: nothing is looked up on disk.
Grouping group_inputs(const std::vector<std::string>& names);

}  // namespace report
