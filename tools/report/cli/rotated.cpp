// Rotated logs told by their names alone.
#include "rotated.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace report {

namespace {

// A name of the form BASE.N or BASE.N.gz: its base and N; false otherwise.
bool rotated_name(const std::string& name, std::string& base, unsigned long long& n, bool& gz) {
  std::string s = name;
  gz = s.size() > 3 && s.compare(s.size() - 3, 3, ".gz") == 0;
  if (gz) s.resize(s.size() - 3);
  size_t d = s.size();
  while (d > 0 && s[d - 1] >= '0' && s[d - 1] <= '9') d--;
  const size_t digits = s.size() - d;
  // logrotate writes 1, 2, ...: no 0, no leading zero; 18 digits keep N in range.
  if (digits == 0 || digits > 18 || s[d] == '0' || d < 2 || s[d - 1] != '.') return false;
  n = std::stoull(s.substr(d));
  base = s.substr(0, d - 1);
  return true;
}

}  // namespace

Grouping group_inputs(const std::vector<std::string>& names) {
  Grouping g;
  std::vector<std::string> unique;
  std::set<std::string> seen, noted;
  for (const std::string& n : names) {
    if (seen.insert(n).second)
      unique.push_back(n);
    else if (noted.insert(n).second)
      g.notes.push_back(n + " is named more than once; read once");
  }
  // A name's group: the base it is an older file of, when that base is given and heads a
  // group itself (is no older file of another); else its own. Memoised as it recurses.
  std::map<std::string, std::string> head;
  struct Older {
    unsigned long long n;
    bool gz;
    std::string file;
  };
  std::map<std::string, std::vector<Older>> older;
  auto head_of = [&](auto& self, const std::string& name) -> const std::string& {
    auto it = head.find(name);
    if (it != head.end()) return it->second;
    std::string base;
    unsigned long long n = 0;
    bool gz = false;
    std::string h = name;
    if (rotated_name(name, base, n, gz) && base != "-" && seen.count(base) != 0 &&
        self(self, base) == base) {
      h = base;
      older[base].push_back({n, gz, name});
    }
    return head.emplace(name, h).first->second;
  };
  for (const std::string& n : unique) head_of(head_of, n);
  std::set<std::string> placed;
  for (const std::string& n : unique) {
    const std::string& h = head.at(n);
    if (!placed.insert(h).second) continue;
    InputGroup in{h, {}};
    auto& files = older[h];
    // Oldest first; of N and N.gz the plain file, complete while the other may be growing.
    std::sort(files.begin(), files.end(),
              [](const Older& a, const Older& b) { return a.n != b.n ? a.n > b.n : a.gz < b.gz; });
    for (size_t k = 0; k < files.size(); k++) {
      if (k > 0 && files[k].n == files[k - 1].n) {
        g.notes.push_back(files[k - 1].file + " and " + files[k].file +
                          " are both named (a compression under way?); read " + files[k - 1].file);
        continue;
      }
      in.files.push_back(files[k].file);
    }
    in.files.push_back(h);
    g.inputs.push_back(std::move(in));
  }
  return g;
}

}  // namespace report
