// The entry point of the plain build linked into the benchmark's own process: every other
// symbol of that build is renamed apart (rename_plain.sh), so its copies of the rating module,
// the solver and the kernel table never meet the tuned ones.
#include "timing.hpp"

timing::Calls plain_measure(int rounds) {
  return timing::measure(rounds);
}

double plain_measure_pair_us(int reps) {
  return timing::pair_us(reps);
}
