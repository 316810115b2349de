// The report's option table: the help made from it, and the manual page's options against the
// same table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "options.hpp"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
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
