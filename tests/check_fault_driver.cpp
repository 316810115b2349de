// flopsmon-check with a fault put into its kernel table: one variant, or every variant on one
// CPU, returns a result with one bit flipped. The fault is set by the environment (a test
// driver only; the installed program has no such hook):
//   CHECK_FAULT=VARIANT:CPU:PART:BIT
// VARIANT a variant's name or *, CPU a CPU number or *, PART factor (element (n/2, n/2) of the
// factors) or solution (element n/2), BIT the bit of that double to flip (0: the last bit of
// the mantissa).
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check.hpp"

namespace {

struct fault {
  std::string variant;  // "*": every variant
  int cpu = -1;         // -1: every CPU
  bool in_factor = true;
  int bit = 0;
};
fault the_fault;

bool strikes(const kernels::variant& v) {
  return (the_fault.variant == "*" || the_fault.variant == v.name) &&
         (the_fault.cpu < 0 || sched_getcpu() == the_fault.cpu);
}

void flip(double* x) {
  uint64_t u;
  std::memcpy(&u, x, sizeof u);
  u ^= uint64_t{1} << the_fault.bit;
  std::memcpy(x, &u, sizeof u);
}

// Variant I of the table with a faulty factor and solve; everything else is the real one's.
template <int I>
struct faulty {
  static void factor(double* a, int lda, int n, int* ipvt, int* info) {
    const kernels::variant& v = *kernels::table[I];
    v.factor(a, lda, n, ipvt, info);
    if (the_fault.in_factor && strikes(v)) flip(&a[static_cast<long>(lda) * (n / 2) + n / 2]);
  }
  static void solve(const double* a, int lda, int n, const int* ipvt, double* b) {
    const kernels::variant& v = *kernels::table[I];
    v.solve(a, lda, n, ipvt, b);
    if (!the_fault.in_factor && strikes(v)) flip(&b[n / 2]);
  }
  static kernels::variant make() {
    if (I >= kernels::table_size) return kernels::scalar_variant;  // never used
    kernels::variant v = *kernels::table[I];
    v.factor = factor;
    v.solve = solve;
    return v;
  }
};

kernels::variant variants[] = {faulty<0>::make(), faulty<1>::make(), faulty<2>::make(),
                               faulty<3>::make(), faulty<4>::make(), faulty<5>::make(),
                               faulty<6>::make(), faulty<7>::make()};

bool parse(const char* text) {
  const std::string s = text;
  const size_t a = s.find(':'), b = s.find(':', a + 1), c = s.find(':', b + 1);
  if (c == std::string::npos) return false;
  the_fault.variant = s.substr(0, a);
  const std::string cpu = s.substr(a + 1, b - a - 1), part = s.substr(b + 1, c - b - 1);
  the_fault.cpu = cpu == "*" ? -1 : std::atoi(cpu.c_str());
  if (part != "factor" && part != "solution") return false;
  the_fault.in_factor = part == "factor";
  the_fault.bit = std::atoi(s.c_str() + c + 1);
  return the_fault.bit >= 0 && the_fault.bit < 64;
}

}  // namespace

int main(int argc, char** argv) {
  const char* fault = std::getenv("CHECK_FAULT");
  if (fault == nullptr || !parse(fault)) {
    std::fprintf(stderr, "check_fault_driver: set CHECK_FAULT=VARIANT:CPU:factor|solution:BIT\n");
    return 2;
  }
  static_assert(sizeof variants / sizeof variants[0] == check::max_variants);
  if (kernels::table_size > check::max_variants) return 2;
  const kernels::variant* table[check::max_variants];
  for (int k = 0; k < kernels::table_size; k++) table[k] = &variants[k];
  return check::check_main(argc, argv, {table, kernels::table_size});
}
