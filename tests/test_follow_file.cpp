// The follower behind --follow FILE, driven through real files: where it starts, whole lines
// only, a fragment cut away again, rotation with the old writer's last lines, truncation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "follow_file.hpp"

namespace {

// Run once at the next stat(), just before it looks.
std::function<void()> before_next_stat;

}  // namespace

extern "C" int __real_stat(const char* path, struct stat* st);
extern "C" int __wrap_stat(const char* path, struct stat* st) {
  if (before_next_stat) {
    const std::function<void()> f = std::move(before_next_stat);
    before_next_stat = nullptr;
    f();
  }
  return __real_stat(path, st);
}

namespace {

// What happens to the log between two looks of the follower.
struct Step {
  // kRotateBoth: renamed, the old writer's last lines (text) added, and a new file with the
  // new writer's first lines (more), all before the follower looks again.
  // kRegrow: cut to size and text appended, both before the follower looks again.
  // kCopyTruncate: text appended, the file copied to NAME.1 and emptied, then more appended,
  // as logrotate's copytruncate does it beside a writer.
  // kRotateLate: renamed and a new file with more, the old writer's last lines (text) added
  // only as the follower looks at the name: after its read found nothing new, before it finds
  // the new file there (the race made certain by the linker's wrapper of stat()).
  enum Op {
    kAppend,
    kAppendOld,
    kRotate,
    kCreate,
    kTruncate,
    kRotateBoth,
    kRegrow,
    kCopyTruncate,
    kRotateLate,
    kNothing
  } op;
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
      {"a_fragment_cut_and_replaced_by_a_shorter_line_in_one_step",
       true,
       "a\n",
       {{S::kNothing, "", 0, {"a"}},
        {S::kAppend, "a longer fragment", 0, {}},
        {S::kRegrow, "b\n", 2, {"b"}}}},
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
      {"rotation_with_the_old_writers_last_line_late_reads_it_first",
       true,
       "a\n",
       {{S::kNothing, "", 0, {"a"}},
        {S::kRotateLate, "b\n", 0, {"b", "c"}, "c\n"},
        {S::kAppend, "d\n", 0, {"d"}}}},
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
      // The size alone cannot tell: the file is past the old offset again when looked at.
      {"truncate_then_append_past_the_old_offset_in_one_step",
       true,
       "a\nb\n",
       {{S::kNothing, "", 0, {"b"}},
        {S::kRegrow, "c\nd\ne\n", 0, {"c", "d", "e"}},
        {S::kAppend, "f\n", 0, {"f"}}}},
      // The old offset lies inside the new first line's stamp: read from there, the rest of
      // it would parse as a run of 1973.
      {"a_cut_inside_a_line_never_yields_a_fragment",
       true,
       "aaaa\nbbbb\n",
       {{S::kNothing, "", 0, {"bbbb"}},
        {S::kRegrow, "1797775148 - 1\n2\n", 0, {"1797775148 - 1", "2"}}}},
      {"cut_to_a_smaller_size_and_regrown_is_read_from_its_start",
       true,
       "a\nbb\n",
       {{S::kNothing, "", 0, {"bb"}}, {S::kRegrow, "cccccc\n", 2, {"a", "cccccc"}}}},
      {"copy_truncate_reads_the_rest_of_the_copy_first",
       true,
       "a\nb\n",
       {{S::kNothing, "", 0, {"b"}},
        {S::kCopyTruncate, "c\nd\n", 0, {"c", "d", "e"}, "e\n"},
        {S::kAppend, "f\n", 0, {"f"}}}},
      {"copy_truncate_regrown_past_the_offset_reads_the_copy_first",
       true,
       "a\nb\n",
       {{S::kNothing, "", 0, {"b"}},
        {S::kCopyTruncate, "c\n", 0, {"c", "dddddddddd", "e"}, "dddddddddd\ne\n"}}},
      {"copy_truncate_with_nothing_new_in_the_copy",
       true,
       "a\nb\n",
       {{S::kNothing, "", 0, {"b"}}, {S::kCopyTruncate, "", 0, {}}, {S::kAppend, "c\n", 0, {"c"}}}},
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
  static void copy(const std::string& from, const std::string& to) {
    std::string text;
    ASSERT_TRUE(slurp(from, text));
    put(to, text, O_TRUNC);
  }
  static bool slurp(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    char b[4096];
    ssize_t n;
    text.clear();
    while ((n = read(fd, b, sizeof b)) > 0) text.append(b, static_cast<size_t>(n));
    close(fd);
    return true;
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
      case Step::kRegrow:
        ASSERT_EQ(0, truncate(path_.c_str(), s.size));
        put(path_, s.text, O_APPEND);
        break;
      case Step::kCopyTruncate:
        put(path_, s.text, O_APPEND);
        copy(path_, path_ + ".1");
        ASSERT_EQ(0, truncate(path_.c_str(), 0));
        put(path_, s.more, O_APPEND);
        break;
      case Step::kRotateLate:
        ASSERT_EQ(0, rename(path_.c_str(), (path_ + ".1").c_str()));
        put(path_, s.more, O_EXCL);
        before_next_stat = [&] { put(path_ + ".1", s.text, O_APPEND); };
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
    EXPECT_FALSE(before_next_stat) << "the follower never looked at the name";
    before_next_stat = nullptr;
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

namespace {

// Followed only when it is a regular file: refused at once with a message naming what it is,
// and a FIFO without a writer does not hold up the open.
struct Refused {
  const char* name;
  const char* kind;  // mkfifo, mkdir, device, gzip
  const char* says;
};

void PrintTo(const Refused& r, std::ostream* os) {
  *os << r.name;
}

class FollowRefused : public testing::TestWithParam<Refused> {};

TEST_P(FollowRefused, IsAnErrorWithItsReason) {
  const Refused& r = GetParam();
  char tmpl[] = "/tmp/follow_refused.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string dir = tmpl, path = dir + "/flopsmon.log";
  const std::string kind = r.kind;
  int writer = -1, held = -1;
  if (kind == "mkfifo" || kind == "fifo_with_writer") {
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    if (kind == "fifo_with_writer") {
      // A reader of its own keeps the FIFO open for writing until the end.
      held = open(path.c_str(), O_RDONLY | O_NONBLOCK);
      writer = open(path.c_str(), O_WRONLY);
      ASSERT_EQ(2, write(writer, "a\n", 2));
    }
  } else if (kind == "mkdir") {
    ASSERT_EQ(0, mkdir(path.c_str(), 0700));
  } else if (kind == "device") {
    ASSERT_EQ(0, symlink("/dev/zero", path.c_str()));
  } else if (kind == "gzip") {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    // The first bytes of any gzip file, then a line's worth.
    ASSERT_EQ(12, write(fd,
                        "\x1f\x8b\x08\x00"
                        "12 - 3\n..",
                        12));
    close(fd);
  }
  report::FileFollower f(path);
  const char* p;
  size_t len;
  EXPECT_EQ(report::LineReader::Kind::kError, f.next(p, len, 1000));
  EXPECT_NE(std::string::npos, f.error().find(r.says)) << f.error();
  EXPECT_NE(std::string::npos, f.error().find(path)) << f.error();
  // And it stays refused.
  EXPECT_EQ(report::LineReader::Kind::kError, f.next(p, len, 0));
  if (writer >= 0) close(writer);
  if (held >= 0) close(held);
  unlink(path.c_str());
  rmdir(path.c_str());
  rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(FollowFile, FollowRefused,
                         testing::Values(Refused{"fifo_without_a_writer", "mkfifo", "a FIFO"},
                                         Refused{"fifo_with_a_writer", "fifo_with_writer",
                                                 "a FIFO"},
                                         Refused{"folder", "mkdir", "a folder"},
                                         Refused{"device_through_a_link", "device", "a device"},
                                         Refused{"gzip_file", "gzip", "gzip-compressed"}),
                         [](const testing::TestParamInfo<Refused>& i) { return i.param.name; });

// A name that turns into a FIFO at a rotation is refused there, after the old file's lines.
TEST(FollowFile, ARotationToAFifoIsRefused) {
  char tmpl[] = "/tmp/follow_rotated_fifo.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string dir = tmpl, path = dir + "/flopsmon.log";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(2, write(fd, "a\n", 2));
  report::FileFollower f(path);
  const char* p;
  size_t len;
  ASSERT_EQ(report::LineReader::Kind::kLine, f.next(p, len, 0));
  ASSERT_EQ(0, rename(path.c_str(), (path + ".1").c_str()));
  ASSERT_EQ(2, write(fd, "b\n", 2));
  close(fd);
  ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
  ASSERT_EQ(report::LineReader::Kind::kLine, f.next(p, len, 0));
  EXPECT_EQ("b", std::string(p, len));
  // A FIFO has no size, so no lines to switch to: the old file is still followed.
  ASSERT_EQ(report::LineReader::Kind::kWait, f.next(p, len, 0));
  unlink(path.c_str());
  ASSERT_EQ(0, mkdir(path.c_str(), 0700));
  EXPECT_EQ(report::LineReader::Kind::kError, f.next(p, len, 0));
  EXPECT_NE(std::string::npos, f.error().find("a folder")) << f.error();
  rmdir(path.c_str());
  unlink((path + ".1").c_str());
  rmdir(dir.c_str());
}

// A long run of bytes without a newline (a file of NUL bytes appended to the log) is read a
// bounded stretch per call, so the caller gets its turn (the interval's metrics) meanwhile.
TEST(FollowFile, ALongStretchWithoutANewlineIsReadInBoundedSteps) {
  char tmpl[] = "/tmp/follow_file_nul.XXXXXX";
  const int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(2, write(fd, "a\n", 2));
  report::FileFollower f(tmpl);
  const char* p;
  size_t len;
  ASSERT_EQ(report::LineReader::Kind::kLine, f.next(p, len, 0));
  const std::string zeros(1 << 20, '\0');
  for (int k = 0; k < 32; k++)
    ASSERT_EQ(static_cast<ssize_t>(zeros.size()), write(fd, zeros.data(), zeros.size()));
  ASSERT_EQ(3, write(fd, "\nb\n", 3));
  int waits = 0;
  report::LineReader::Kind kind;
  while ((kind = f.next(p, len, 60000)) == report::LineReader::Kind::kWait) waits++;
  EXPECT_EQ(report::LineReader::Kind::kTooLong, kind);
  // 32 MiB in steps of at most kLookFills buffers of 64 KiB: 1 MiB a call.
  EXPECT_GE(waits, 16);
  ASSERT_EQ(report::LineReader::Kind::kLine, f.next(p, len, 0));
  EXPECT_EQ("b", std::string(p, len));
  close(fd);
  unlink(tmpl);
}

}  // namespace

namespace {

// In a sticky folder everyone may write to, the name and its rotated copy are followed only
// when owned by the caller or the folder's owner: another user's file or link there is
// refused, as the kernel refuses such links and the outputs refuse them. Needs root to give
// entries to another user.
TEST(FollowFile, KeepsTheStickyFolderRule) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  char tmpl[] = "/tmp/follow_sticky.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string dir = tmpl, path = dir + "/flopsmon.log", mine = dir + "/mine.log";
  ASSERT_EQ(0, chmod(dir.c_str(), 01777));
  const uid_t other = 65534;
  auto put = [](const std::string& p, const std::string& text) {
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    close(fd);
  };
  auto first = [](const std::string& p, std::string& line) {
    report::FileFollower f(p);
    const char* s;
    size_t len;
    const auto kind = f.next(s, len, 0);
    line = kind == report::LineReader::Kind::kLine ? std::string(s, len) : f.error();
    return kind;
  };
  std::string got;
  put(mine, "a\n");
  put(path, "b\n");
  EXPECT_EQ(report::LineReader::Kind::kLine, first(path, got));
  ASSERT_EQ(0, chown(path.c_str(), other, other));
  EXPECT_EQ(report::LineReader::Kind::kError, first(path, got));
  EXPECT_NE(std::string::npos, got.find("a file in a shared sticky folder")) << got;
  ASSERT_EQ(0, unlink(path.c_str()));
  ASSERT_EQ(0, symlink("mine.log", path.c_str()));
  EXPECT_EQ(report::LineReader::Kind::kLine, first(path, got));
  EXPECT_EQ("a", got);
  ASSERT_EQ(0, lchown(path.c_str(), other, other));
  EXPECT_EQ(report::LineReader::Kind::kError, first(path, got));
  EXPECT_NE(std::string::npos, got.find("a link in a shared sticky folder")) << got;
  ASSERT_EQ(0, unlink(path.c_str()));

  // A copy-truncate whose copy belongs to another user: the copy is not read.
  put(path, "c\n");
  report::FileFollower f(path);
  const char* s;
  size_t len;
  ASSERT_EQ(report::LineReader::Kind::kLine, f.next(s, len, 0));
  put(path + ".1", "c\nd\n");
  ASSERT_EQ(0, chown((path + ".1").c_str(), other, other));
  put(path, "e\n");
  ASSERT_EQ(report::LineReader::Kind::kLine, f.next(s, len, 0));
  EXPECT_EQ("e", std::string(s, len));
  EXPECT_EQ(1, f.truncations());
  unlink((path + ".1").c_str());
  unlink(path.c_str());
  unlink(mine.c_str());
  rmdir(dir.c_str());
}

}  // namespace

namespace {

// Random truncations, renames, copy-truncates, regrowth and fragments between the follower's
// looks, seeded: every line that was whole in the followed file when the follower looked (and
// the old writer's last lines, and the rest of a copy) is handed out once, and nothing that
// is not a written line (a fragment read from inside one) ever is.
TEST(FollowFile, RandomCutsRenamesAndRegrowthLoseNoLineAndAcceptNoFragment) {
  for (unsigned seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    char tmpl[] = "/tmp/follow_random.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string dir = tmpl, path = dir + "/flopsmon.log", old = path + ".1";
    long id = 0;
    std::set<std::string> written, required, got;
    // A line tells its own start and end: a fragment of one is no line written.
    auto line = [&]() {
      id++;
      const std::string s = std::to_string(id) + ":" +
                            std::string(5 + rng() % 60, static_cast<char>('a' + id % 26)) + ":" +
                            std::to_string(id);
      written.insert(s);
      return s + "\n";
    };
    auto append = [](const std::string& p, const std::string& text) {
      const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
      close(fd);
    };
    auto lines = [&](int n) {
      std::string t;
      for (int k = 0; k < n; k++) t += line();
      return t;
    };
    // The whole lines a file holds now.
    auto whole = [](const std::string& p) {
      std::vector<std::string> out;
      std::string text;
      const int fd = open(p.c_str(), O_RDONLY);
      if (fd < 0) return out;
      char b[4096];
      ssize_t n;
      while ((n = read(fd, b, sizeof b)) > 0) text.append(b, static_cast<size_t>(n));
      close(fd);
      size_t at = 0, nl;
      while ((nl = text.find('\n', at)) != std::string::npos) {
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
      }
      return out;
    };
    append(path, lines(3));
    report::FileFollower f(path);
    required.insert(whole(path).back());
    bool on_name = true;   // the follower reads the file under the name, and has read a line of it
    std::string fragment;  // the rest of a line written in part, or empty
    off_t before_fragment = 0;
    for (int step = 0; step < 150; step++) {
      std::vector<std::string> also;  // lines of the old file or the copy it must read
      if (!fragment.empty()) {
        if (rng() % 2 == 0) {
          append(path, fragment);  // the line completed
        } else {
          ASSERT_EQ(0, truncate(path.c_str(), before_fragment));  // cut away (a full disk)
        }
        fragment.clear();
      }
      switch (rng() % 8) {
        case 0:
        case 1:
        case 2:
          append(path, lines(1 + static_cast<int>(rng() % 6)));
          break;
        case 3: {  // a line written in part
          struct stat st;
          ASSERT_EQ(0, stat(path.c_str(), &st));
          before_fragment = st.st_size;
          const std::string l = line();
          const size_t cut = 1 + rng() % (l.size() - 1);
          append(path, l.substr(0, cut));
          fragment = l.substr(cut);
          break;
        }
        case 4:  // emptied by hand, and regrown, often past the old offset
          ASSERT_EQ(0, truncate(path.c_str(), 0));
          append(path, lines(static_cast<int>(rng() % 40)));
          break;
        case 5: {  // renamed, the old writer's last lines, a new file
          ASSERT_EQ(0, rename(path.c_str(), old.c_str()));
          append(old, lines(static_cast<int>(rng() % 3)));
          if (on_name) also = whole(old);
          append(path, lines(static_cast<int>(rng() % 3)));
          break;
        }
        case 6: {  // copytruncate: the older copy moved on, a new one, the file emptied
          append(path, lines(static_cast<int>(rng() % 4)));
          rename(old.c_str(), (path + ".2").c_str());
          const std::vector<std::string> copy = whole(path);
          std::string text;
          for (const std::string& l : copy) text += l + "\n";
          append(old, text);
          ASSERT_EQ(0, truncate(path.c_str(), 0));
          if (on_name) also = copy;
          append(path, lines(static_cast<int>(rng() % 40)));
          break;
        }
        default:
          break;
      }
      const std::vector<std::string> now = whole(path);
      required.insert(now.begin(), now.end());
      required.insert(also.begin(), also.end());
      // Only a whole line read tells a copy of this file: the follower reads those it sees.
      on_name = !now.empty();
      const char* p;
      size_t len;
      for (;;) {
        const auto kind = f.next(p, len, 0);
        if (kind == report::LineReader::Kind::kWait) break;
        ASSERT_EQ(report::LineReader::Kind::kLine, kind) << f.error();
        const std::string l(p, len);
        EXPECT_TRUE(written.count(l)) << "a fragment handed out: " << l;
        EXPECT_TRUE(got.insert(l).second) << "handed out twice: " << l;
      }
    }
    // It starts at the last of the three first lines: those before were never its to read.
    for (const std::string& l : required) {
      if (l.compare(0, 2, "1:") != 0 && l.compare(0, 2, "2:") != 0) {
        EXPECT_TRUE(got.count(l)) << "lost: " << l;
      }
    }
    unlink(path.c_str());
    unlink(old.c_str());
    unlink((path + ".2").c_str());
    rmdir(dir.c_str());
  }
}

}  // namespace
