// The inputs of the command line grouped into rotated logs, by their names alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rotated.hpp"

namespace {

// Feeds lists of file names to report::group_inputs and compares the grouping and its notes with
// what is expected. A case from the table at the end becomes one run of the parameterized test,
// which flattens the returned inputs into a line of text through shown() and matches that against
// the expected line. The notes are compared as a list, so their wording and order count too. The
// cases share no state and may run in any order.
struct GroupCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold just
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::vector<std::string> names;
  // Each input as NAME=its files in reading order, the inputs separated by " | ".
  const char* inputs;
  // Left empty, this demands that the grouping say nothing, so an unexpected note fails the case.
  std::vector<std::string> notes;
};

// Keeps both orders visible, that of the inputs and that of the files within one: names a, a.2 and
// a.1 give "a=a.2,a.1,a".
std::string shown(const report::Grouping& g) {
  std::string s;
  for (const report::InputGroup& in : g.inputs) {
    // An input adds at least its "=", so the text is empty just before the first one, even when
    // that input's name is empty.
    if (!s.empty()) s += " | ";
    s += in.name + "=";
    for (size_t k = 0; k < in.files.size(); k++) s += (k > 0 ? "," : "") + in.files[k];
  }
  return s;
}

class ReportRotated : public testing::TestWithParam<GroupCase> {};

TEST_P(ReportRotated, GroupsTheFilesOfOneLogOldestFirst) {
  const GroupCase& c = GetParam();
  const report::Grouping g = report::group_inputs(c.names);
  EXPECT_EQ(shown(g), c.inputs);
  EXPECT_EQ(g.notes, c.notes);
}

// A std::string, since the case below joins it to a literal with +, which two literals would not
// allow.
const std::string kBoth = " are both named (a compression under way?); read ";

// A number joins its log when the bare name is also given: a.10 goes before a.9.gz by value, while
// a.01 and a.0 stay inputs of their own.
INSTANTIATE_TEST_SUITE_P(
    Report, ReportRotated,
    testing::Values(
        GroupCase{"none", {}, "", {}}, GroupCase{"plain_file", {"a.log"}, "a.log=a.log", {}},
        // What the shell makes of cpu0.log*: NAME first, then 1, 2.gz, ... in byte order.
        GroupCase{"week_as_globbed",
                  {"/v/cpu0.log", "/v/cpu0.log.1", "/v/cpu0.log.2.gz", "/v/cpu0.log.3.gz",
                   "/v/cpu0.log.4.gz", "/v/cpu0.log.5.gz", "/v/cpu0.log.6.gz", "/v/cpu0.log.7.gz"},
                  "/v/cpu0.log=/v/cpu0.log.7.gz,/v/cpu0.log.6.gz,/v/cpu0.log.5.gz,"
                  "/v/cpu0.log.4.gz,/v/cpu0.log.3.gz,/v/cpu0.log.2.gz,/v/cpu0.log.1,/v/cpu0.log",
                  {}},
        GroupCase{"numbers_in_value_order_not_byte_order",
                  {"a", "a.10", "a.2", "a.9.gz", "a.1"},
                  "a=a.10,a.9.gz,a.2,a.1,a",
                  {}},
        GroupCase{"name_last_wherever_it_is_given", {"a.1", "a", "a.2"}, "a=a.2,a.1,a", {}},
        GroupCase{"older_files_without_name_stay_apart",
                  {"run.1", "run.2.gz", "run.3"},
                  "run.1=run.1 | run.2.gz=run.2.gz | run.3=run.3",
                  {}},
        GroupCase{"same_name_in_another_folder_is_another_log",
                  {"/a/x.log", "/b/x.log.1", "x.log.2"},
                  "/a/x.log=/a/x.log | /b/x.log.1=/b/x.log.1 | x.log.2=x.log.2",
                  {}},
        GroupCase{"two_logs_interleaved_keep_their_first_places",
                  {"z", "cpu1.log", "cpu0.log", "cpu1.log.1", "cpu0.log.1", "cpu0.log.2.gz"},
                  "z=z | cpu1.log=cpu1.log.1,cpu1.log | cpu0.log=cpu0.log.2.gz,cpu0.log.1,cpu0.log",
                  {}},
        GroupCase{
            "named_twice_read_once",
            {"a", "a.1", "a", "a.1", "a"},
            "a=a.1,a",
            {"a is named more than once; read once", "a.1 is named more than once; read once"}},
        GroupCase{"plain_and_compressed_of_one_number_read_plain",
                  {"a", "a.1.gz", "a.1", "a.2.gz"},
                  "a=a.2.gz,a.1,a",
                  {"a.1 and a.1.gz" + kBoth + "a.1"}},
        GroupCase{"compressed_alone_is_read", {"a", "a.1.gz"}, "a=a.1.gz,a", {}},
        GroupCase{"not_logrotate_numbers_stay_apart",
                  {"a", "a.0", "a.01", "a.1x", "a.gz", "a.-1", "a.1.gz.gz", "a.1.bz2", "a1",
                   "a.99999999999999999999"},
                  "a=a | a.0=a.0 | a.01=a.01 | a.1x=a.1x | a.gz=a.gz | a.-1=a.-1 | "
                  "a.1.gz.gz=a.1.gz.gz | a.1.bz2=a.1.bz2 | a1=a1 | "
                  "a.99999999999999999999=a.99999999999999999999",
                  {}},
        // An older file of a log heads no log of its own.
        GroupCase{
            "older_file_of_an_older_file", {"a", "a.1", "a.1.1"}, "a=a.1,a | a.1.1=a.1.1", {}},
        GroupCase{"numbered_name_heads_its_own", {"a.1", "a.1.2"}, "a.1=a.1.2,a.1", {}},
        GroupCase{"standard_input_heads_nothing", {"-", "-.1"}, "-=- | -.1=-.1", {}},
        GroupCase{"bare_number_has_no_name", {".1", "1", ""}, ".1=.1 | 1=1 | =", {}}),
    [](const testing::TestParamInfo<GroupCase>& i) { return i.param.name; });

}  // namespace
