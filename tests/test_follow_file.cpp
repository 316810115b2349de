// The follower behind --follow FILE, driven through real files: where it starts, whole lines
// only, a fragment cut away again, rotation with the old writer's last lines, truncation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "follow_file.hpp"

namespace {

// What happens to the log between two looks of the follower.
struct Step {
  // kRotateBoth: renamed, the old writer's last lines (text) added, and a new file with the
  // new writer's first lines (more), all before the follower looks again.
  enum Op { kAppend, kAppendOld, kRotate, kCreate, kTruncate, kRotateBoth, kNothing } op;
  std::string text;  // appended or the new file's content
  off_t size = 0;    // kTruncate
  // Every line the follower hands out after the step, until it waits; "!" for a line too long.
  std::vector<std::string> lines;
  std::string more = "";
};

struct Case {
  const char* name;
  bool exists;
  std::string initial;
  std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

std::string too_long() {
  return std::string(report::kMaxLine + 10, 'x') + "\n";
}

std::vector<Case> cases() {
  using S = Step;
  return {
      {"starts_at_the_last_line",
       true,
       "a\nb\nc\n",
       {{S::kNothing, "", 0, {"c"}}, {S::kAppend, "d\ne\n", 0, {"d", "e"}}}},
      {"one_line_is_read", true, "a\n", {{S::kNothing, "", 0, {"a"}}}},
      {"empty_file_waits", true, "", {{S::kNothing, "", 0, {}}, {S::kAppend, "a\n", 0, {"a"}}}},
      {"last_whole_line_before_a_fragment",
       true,
       "a\nb\nfrag",
       {{S::kNothing, "", 0, {"b"}}, {S::kAppend, "ment\n", 0, {"fragment"}}}},
      {"only_a_fragment_from_the_start",
       true,
       "frag",
       {{S::kNothing, "", 0, {}}, {S::kAppend, "ment\n", 0, {"fragment"}}}},
      {"a_line_is_handed_out_whole",
       true,
       "a\n",
       {{S::kNothing, "", 0, {"a"}},
        {S::kAppend, "12", 0, {}},
        {S::kAppend, "34", 0, {}},
        {S::kAppend, "5\n6", 0, {"12345"}},
        {S::kAppend, "\n", 0, {"6"}}}},
      // A full disk: the writer cuts its fragment away again and later writes a whole line
      // where it began, longer or shorter than the fragment.
      {"a_cut_fragment_is_never_glued",
       true,
       "a\n",
       {{S::kNothing, "", 0, {"a"}},
        {S::kAppend, "1797 - 0.1", 0, {}},
        {S::kTruncate, "", 2, {}},
        {S::kAppend, "next whole line\n", 0, {"next whole line"}},
        {S::kAppend, "a longer fragment", 0, {}},
        {S::kTruncate, "", 18, {}},
        {S::kAppend, "b\n", 0, {"b"}}}},
      {"rotation_reads_the_old_files_last_lines_first",
       true,
       "a\nb\n",
       {{S::kNothing, "", 0, {"b"}},
        {S::kRotate, "", 0, {}},
        {S::kAppendOld, "c\n", 0, {"c"}},
        {S::kCreate, "", 0, {}},
        {S::kAppendOld, "d\npart", 0, {"d"}},
        {S::kAppend, "e\nf\n", 0, {"e", "f"}},
        {S::kAppendOld, "g\n", 0, {}},
        {S::kAppend, "h\n", 0, {"h"}}}},
      {"rotation_with_both_files_grown_reads_the_old_first",
       true,
       "a\n",
       {{S::kNothing, "", 0, {"a"}},
        {S::kRotateBoth, "b\nc\n", 0, {"b", "c", "d", "e"}, "d\ne\n"},
        {S::kAppend, "f\n", 0, {"f"}}}},
      {"rotation_to_a_file_with_lines_reads_it_whole",
       true,
       "a\n",
       {{S::kNothing, "", 0, {"a"}},
        {S::kRotate, "", 0, {}},
        {S::kCreate, "b\nc\n", 0, {"b", "c"}}}},
      {"truncation_reads_the_new_content",
       true,
       "a\nb\n",
       {{S::kNothing, "", 0, {"b"}},
        {S::kTruncate, "", 0, {}},
        {S::kAppend, "c\n", 0, {"c"}},
        {S::kAppend, "d\n", 0, {"d"}}}},
      {"a_missing_file_is_read_from_its_start",
       false,
       "",
       {{S::kNothing, "", 0, {}}, {S::kCreate, "a\nb\n", 0, {"a", "b"}}}},
      {"a_line_too_long_is_reported_and_passed_over",
       true,
       "a\n",
       {{S::kNothing, "", 0, {"a"}}, {S::kAppend, too_long() + "b\n", 0, {"!", "b"}}}},
      {"a_last_line_too_long_at_the_start",
       true,
       too_long() + too_long(),
       {{S::kNothing, "", 0, {"!"}}, {S::kAppend, "b\n", 0, {"b"}}}},
  };
}

class FileFollowerTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/follow_file_test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    path_ = dir_ + "/flopsmon.log";
  }
  void TearDown() override {
    unlink(path_.c_str());
    unlink((path_ + ".1").c_str());
    rmdir(dir_.c_str());
  }
  static void put(const std::string& path, const std::string& text, int flags) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | flags, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    close(fd);
  }
  std::string dir_, path_;
};

TEST_P(FileFollowerTest, HandsOutEachWholeLineOnce) {
  const Case& c = GetParam();
  if (c.exists) put(path_, c.initial, O_TRUNC);
  report::FileFollower f(path_);
  int k = 0;
  for (const Step& s : c.steps) {
    switch (s.op) {
      case Step::kAppend:
        put(path_, s.text, O_APPEND);
        break;
      case Step::kAppendOld:
        put(path_ + ".1", s.text, O_APPEND);
        break;
      case Step::kRotate:
        ASSERT_EQ(0, rename(path_.c_str(), (path_ + ".1").c_str()));
        break;
      case Step::kCreate:
        put(path_, s.text, O_EXCL);
        break;
      case Step::kTruncate:
        ASSERT_EQ(0, truncate(path_.c_str(), s.size));
        break;
      case Step::kRotateBoth:
        ASSERT_EQ(0, rename(path_.c_str(), (path_ + ".1").c_str()));
        put(path_ + ".1", s.text, O_APPEND);
        put(path_, s.more, O_EXCL);
        break;
      case Step::kNothing:
        break;
    }
    std::vector<std::string> got;
    const char* p;
    size_t len;
    for (;;) {
      const auto kind = f.next(p, len, 0);
      if (kind == report::LineReader::Kind::kWait) break;
      ASSERT_NE(report::LineReader::Kind::kError, kind);
      got.push_back(kind == report::LineReader::Kind::kTooLong ? "!" : std::string(p, len));
    }
    EXPECT_EQ(s.lines, got) << "after step " << k;
    k++;
  }
}

INSTANTIATE_TEST_SUITE_P(FollowFile, FileFollowerTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// A wait with a timeout returns once it has passed, and a line that comes meanwhile ends it.
TEST(FollowFile, WaitsForItsTimeoutOrALine) {
  char tmpl[] = "/tmp/follow_file_wait.XXXXXX";
  const int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  report::FileFollower f(tmpl);
  const char* p;
  size_t len;
  EXPECT_EQ(report::LineReader::Kind::kWait, f.next(p, len, 3 * report::FileFollower::kPollMs));
  ASSERT_EQ(2, write(fd, "a\n", 2));
  EXPECT_EQ(report::LineReader::Kind::kLine, f.next(p, len, 60000));
  EXPECT_EQ("a", std::string(p, len));
  close(fd);
  unlink(tmpl);
}

}  // namespace
