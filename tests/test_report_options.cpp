// The report's option table: each range's ends as the parser takes them, the help made from
// the table, and the manual page's options against the same table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "options.hpp"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Seventeen significant digits read back as the same double.
std::string exact(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// Each numeric option's range as the help and the manual promise it, written here apart from
// the option table so that a change to the table shows.
struct RangeCase {
  const char* option;
  double lo;
  bool lo_open;
  double hi;
  bool hi_open;
  const char* error;  // the error for a value outside, up to ", not '...'"
  double (*stored)(const report::Options&);
  double scale;  // the value given over the value stored
};

const RangeCase kRangeCases[] = {
    {"min-drop", 0, true, 100, true, "--min-drop takes a percentage above 0 and below 100",
     [](const report::Options& o) { return o.slowdowns.min_drop; }, 100},
    {"min-seconds", 1, false, 1e6, false,
     "--min-seconds takes a number of seconds from 1 to 1000000",
     // also the shortest starvation
     [](const report::Options& o) {
       return o.starvations.min_seconds == o.slowdowns.min_seconds ? o.slowdowns.min_seconds : -1;
     },
     1},
    {"min-share", 0, true, 1, true, "--min-share takes a ratio above 0 and below 1",
     [](const report::Options& o) { return o.starvations.min_share; }, 1},
    {"baseline", 0, true, 2147483647, false,
     "--baseline takes a rating in kflops above 0 and at most 2147483647",
     [](const report::Options& o) { return o.slowdowns.baseline; }, 1},
    {"window", 1, false, 1e9, false, "--window takes a number of seconds from 1 to 1000000000",
     [](const report::Options& o) { return o.window; }, 1},
    {"interval", 0.01, false, 1e9, false,
     "--interval takes a number of seconds from 0.01 to 1000000000",
     [](const report::Options& o) { return o.interval; }, 1},
};

void PrintTo(const RangeCase& c, std::ostream* os) {
  *os << "--" << c.option;
}

using EndCase = std::tuple<RangeCase, bool>;  // the option, and its upper end or its lower

class OptionRangeEnds : public testing::TestWithParam<EndCase> {};

// The nearest double inside an end passes and is stored; the nearest outside fails with the
// range's own words, given as --name VALUE and as --name=VALUE.
TEST_P(OptionRangeEnds, JustInsidePassesAndJustOutsideFails) {
  const auto& [c, upper] = GetParam();
  const double end = upper ? c.hi : c.lo;
  const bool open = upper ? c.hi_open : c.lo_open;
  const double inward = upper ? -HUGE_VAL : HUGE_VAL;
  // Above an open 0 the nearest is the least normal double: strtod's ERANGE for the
  // subnormals below it refuses them.
  const double inside = !open      ? end
                        : end == 0 ? std::numeric_limits<double>::min()
                                   : std::nextafter(end, inward);
  const double outside = open ? end : std::nextafter(end, -inward);
  const std::string in = exact(inside), out = exact(outside);
  ASSERT_EQ(inside, std::strtod(in.c_str(), nullptr));
  ASSERT_EQ(outside, std::strtod(out.c_str(), nullptr));
  const std::string opt = std::string("--") + c.option;
  for (const bool joined : {false, true}) {
    const auto args = [&](const std::string& v) {
      return joined ? std::vector<std::string>{opt + "=" + v} : std::vector<std::string>{opt, v};
    };
    report::Options o;
    std::string error;
    EXPECT_EQ(report::Parsed::kRun, report::parse_options(args(in), o, error)) << error;
    EXPECT_EQ(inside / c.scale, c.stored(o)) << in;
    report::Options rejected;
    std::string why;
    EXPECT_EQ(report::Parsed::kError, report::parse_options(args(out), rejected, why)) << out;
    EXPECT_EQ(std::string(c.error) + ", not '" + out + "'", why);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, OptionRangeEnds,
                         testing::Combine(testing::ValuesIn(kRangeCases), testing::Bool()),
                         [](const testing::TestParamInfo<EndCase>& i) {
                           std::string name = std::get<0>(i.param).option;
                           for (char& ch : name) ch = ch == '-' ? '_' : ch;
                           return name + (std::get<1>(i.param) ? "_upper" : "_lower");
                         });

// A numeric option added to the table gets its ends tested here too.
TEST(ReportOptions, EveryRangeOfTheTableIsTestedAtItsEnds) {
  std::vector<std::string> ranged, tested;
  for (const report::OptionRow& row : report::option_table())
    if (row.range) ranged.push_back(row.name);
  for (const RangeCase& c : kRangeCases) tested.push_back(c.option);
  EXPECT_EQ(ranged, tested);
}

// A number strtod cannot hold in full (ERANGE) is refused with the range's words, whether it
// lies beyond them (an overflow) or inside (a subnormal above an open 0).
TEST(ReportOptions, NumbersPastADoublesReachAreRefused) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--window", "1e400"},
       "--window takes a number of seconds from 1 to 1000000000, not '1e400'"},
      {{"--min-share", "1e-400"}, "--min-share takes a ratio above 0 and below 1, not '1e-400'"},
      {{"--min-share", "1e-310"}, "--min-share takes a ratio above 0 and below 1, not '1e-310'"},
      {{"--min-share", "2.3e-308"}, ""},
  };
  for (const auto& c : cases) {
    report::Options o;
    std::string error;
    EXPECT_EQ(c.error.empty() ? report::Parsed::kRun : report::Parsed::kError,
              report::parse_options(c.args, o, error))
        << c.args[1];
    EXPECT_EQ(c.error, error);
  }
}

// The help, byte for byte: what users and scripts have read so far.
TEST(ReportOptions, HelpIsTheDocumentedText) {
  EXPECT_EQ(slurp(FIXTURES "/help.txt"), report::usage());
}

// The manual page's OPTIONS entries, each with its heading (".B \-\-json" or
// ".BI \-\-svg " FILE"") turned into the help's form ("--svg FILE") and its text.
struct ManEntry {
  std::string heading, text;
};

std::vector<ManEntry> man_options(const std::string& page) {
  const auto unescape = [](const std::string& s) {  // \- is a minus sign
    std::string out;
    for (size_t k = 0; k < s.size(); k++)
      out += s[k] == '\\' && k + 1 < s.size() && s[k + 1] == '-' ? s[++k] : s[k];
    return out;
  };
  std::vector<ManEntry> entries;
  std::istringstream in(page);
  std::string line;
  bool in_options = false, heading_next = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
    if (!in_options) continue;
    if (line == ".TP") {
      heading_next = true;
    } else if (line == ".PP") {
      in_options = false;
    } else if (heading_next) {
      // A font macro's arguments are set one after another: blanks only inside quotes.
      std::string heading;
      bool quoted = false;
      for (char ch : unescape(line.substr(line.find(' ') + 1))) {
        if (ch == '"')
          quoted = !quoted;
        else if (ch != ' ' || quoted)
          heading += ch;
      }
      entries.push_back({heading, ""});
      heading_next = false;
    } else if (!entries.empty()) {
      entries.back().text += unescape(line) + " ";
    }
  }
  return entries;
}

// Every option of the table has its entry in the manual, in the table's order, with the same
// argument, and a range the manual words as the help does.
TEST(ReportOptions, ManualPageListsTheTable) {
  const std::string page = slurp(MAN_PAGE);
  ASSERT_FALSE(page.empty()) << MAN_PAGE;
  const std::vector<ManEntry> entries = man_options(page);
  const auto table = report::option_table();
  ASSERT_EQ(table.size(), entries.size());
  for (size_t k = 0; k < table.size(); k++) {
    const report::OptionRow& row = table[k];
    std::string heading = std::string("--") + row.name;
    if (row.argument != nullptr) heading += std::string(" ") + row.argument;
    EXPECT_EQ(heading, entries[k].heading);
    if (row.range) {
      const std::string words = report::range_words(*row.range, report::Wording::kHelp);
      EXPECT_NE(std::string::npos, entries[k].text.find(words + ")"))
          << heading << " should say " << words << ": " << entries[k].text;
    }
  }
}

}  // namespace
