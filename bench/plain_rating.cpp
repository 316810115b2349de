// The plain loops built plainly: linked with a copy of the rating module compiled at -O2
// without vectorisation, with the scalar variant alone. Prints one line: the median rating and
// the per-call microseconds of generation, factorisation and solve.
#include <cstdio>

#include "timing.hpp"

int main() {
  timing::pin_to_one_core();
  const timing::Calls c = timing::measure();
  std::printf("%d %.3f %.3f %.3f\n", c.rating, c.gen_us, c.factor_us, c.solve_us);
}
