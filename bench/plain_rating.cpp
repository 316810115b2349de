// The plain loops built plainly: linked with a copy of the rating module compiled at -O2
// without vectorisation, with the scalar variant alone. Prints one line: the median rating and
// the per-call microseconds of generation, factorisation and solve over the rounds asked for.
#include <cstdio>
#include <cstdlib>

#include "timing.hpp"

int main(int argc, char** argv) {
  timing::pin_to_one_core();
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const timing::Calls c = timing::measure(rounds);
  std::printf("%d %.3f %.3f %.3f\n", c.rating, c.gen_us, c.factor_us, c.solve_us);
}
