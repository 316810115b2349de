// Parsing of flopsmon-check's options: each value checked whole, every error named.
#include "options.hpp"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace check {

namespace {

// Accepts a string only if all of it is a decimal number from lo to hi. The first character must
// be a digit because strtoll alone would also take leading spaces and a sign. out is written on
// success only.
bool whole_number(const std::string& s, long long lo, long long hi, long long& out) {
  if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])))) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  // errno catches a number too large for long long, which strtoll would otherwise clamp; *end
  // catches trailing text, as in "3x".
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

// Turns a list such as "8,0-2" into 0, 1, 2, 8. An earlier content of cpus is dropped, so a
// repeated --cpu replaces the list; after a failure cpus may hold the items read so far.
bool parse_cpu_list(const std::string& text, std::vector<int>& cpus, std::string& error) {
  cpus.clear();
  size_t at = 0;
  // The <= lets an empty item at the end be seen and refused: for "1," the second pass starts at
  // 2, the size, and reads "". After a last item that is not empty, at is size + 1 and the loop
  // ends.
  while (at <= text.size()) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const size_t dash = item.find('-');
    long long lo, hi;
    // A single CPU becomes a range with equal ends. In "1-2-3" the split is at the first dash, so
    // "2-3" fails as a number.
    const bool ok = dash == std::string::npos
                        ? whole_number(item, 0, CPU_SETSIZE - 1, lo) && (hi = lo, true)
                        : whole_number(item.substr(0, dash), 0, CPU_SETSIZE - 1, lo) &&
                              whole_number(item.substr(dash + 1), 0, CPU_SETSIZE - 1, hi);
    // lo and hi may be unset when ok is false, so ok has to be tested first.
    if (!ok || lo > hi) {
      error = "--cpu: '" + item + "' is not a CPU or a range of CPUs (as 0-3,8)";
      return false;
    }
    for (long long c = lo; c <= hi; c++) cpus.push_back(static_cast<int>(c));
    at = comma + 1;
  }
  // Sorting comes first since unique drops only neighbouring duplicates. The run starts one pinned
  // thread per entry, so a repeated CPU would get two.
  std::sort(cpus.begin(), cpus.end());
  cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
  return true;
}

// Reads the arguments left to right and stops at the first error, --help or --version, leaving
// later ones unread. o may be partly filled unless the result is parsed::run.
parsed parse_options(const std::vector<std::string>& args, options& o, std::string& error) {
  for (size_t k = 0; k < args.size(); k++) {
    std::string name = args[k], value;
    const bool takes =
        name == "--seconds" || name == "--cpu" || name == "--seed" || name == "--prometheus";
    const size_t eq = name.find('=');
    bool has_value = false;
    // Only the first '=' splits, so "--prometheus=a=b" names the file "a=b".
    if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    } else if (takes) {
      if (k + 1 == args.size()) {
        error = "option " + name + " needs a value";
        return parsed::error;
      }
      // The next argument is taken whatever it looks like: in "--seed --json" the value is
      // "--json", refused later as a number.
      value = args[++k];
      has_value = true;
    }
    if (name == "--help" && !has_value) return parsed::help;
    if (name == "--version" && !has_value) return parsed::version;
    if (name == "--json" && !has_value) {
      o.json = true;
    } else if (name == "--seconds" && has_value) {
      // A decimal: strtod alone would also take " 5", "0x10" (16) and "infinity".
      const bool decimal =
          !value.empty() &&
          (std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '.') &&
          value.find_first_of("xX") == std::string::npos;
      char* end = nullptr;
      errno = 0;
      const double s = std::strtod(value.c_str(), &end);
      // "." passes the decimal test but strtod stops at once, so *end refuses it; errno refuses
      // "1e999".
      if (!decimal || *end != '\0' || errno != 0 || !(s > 0) || s > 86400) {
        error = "--seconds: '" + value + "' is not a number of seconds above 0 and up to 86400";
        return parsed::error;
      }
      o.seconds = s;
    } else if (name == "--cpu" && has_value) {
      if (!parse_cpu_list(value, o.cpus, error)) return parsed::error;
    } else if (name == "--seed" && has_value) {
      // Decimal (leading zeros and all: base 0 would read 010 as octal 8), or hex after 0x.
      const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
      const std::string digits = hex ? value.substr(2) : value;
      char* end = nullptr;
      errno = 0;
      o.seed = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
      // strtoull would take "-1" and wrap it to 2^64-1, hence the test of the first digit. A
      // letter in a decimal seed passes that test but stops the conversion, so *end catches it.
      if (digits.empty() || !std::isxdigit(static_cast<unsigned char>(digits[0])) || *end != '\0' ||
          errno != 0) {
        error = "--seed: '" + value + "' is not a whole number from 0 to 2^64-1";
        return parsed::error;
      }
      // Zero is a valid seed, so a separate flag tells the run not to take one from the clock.
      o.seed_given = true;
    } else if (name == "--prometheus" && has_value) {
      if (value.empty()) {
        error = "--prometheus needs a file name";
        return parsed::error;
      }
      o.prometheus = value;
    } else if (name == "--help" || name == "--version" || name == "--json") {
      error = "option " + name + " takes no value";
      return parsed::error;
    } else {
      error =
          name.rfind("-", 0) == 0 ? "unknown option " + name : "unexpected argument '" + name + "'";
      return parsed::error;
    }
  }
  return parsed::run;
}

std::string usage() {
  return R"(Usage: flopsmon-check [OPTION]...
Factors and solves the fixed test system and seeded random systems with every kernel variant
each CPU runs, on every CPU this process may run on, and compares the bits of the factors,
pivots, solutions and residuals: with the known answer of the fixed system, across variants
and across CPUs. Prints one line per wrong CPU and variant, then a summary.

  --seconds N       check each CPU for N seconds (default 10; the CPUs run side by side)
  --cpu LIST        check only these CPUs, as 0-3,8 (default: the process's affinity)
  --seed N          the first random system's seed (default: from the clock); a finding's
                    seed given here checks that system first
  --json            print the findings and the summary as one JSON object instead
  --prometheus FILE also write the metrics to FILE, replaced whole, for the node
                    exporter's textfile collector
  --help            print this help and exit
  --version         print the version and exit

Exit status: 0 when every run agreed, 1 when a run gave wrong bits, 2 on a usage or system
error.
)";
}

}  // namespace check
