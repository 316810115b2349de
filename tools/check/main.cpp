// flopsmon-check: checks, bit for bit, that every CPU computes the rating's work right with
// every kernel variant it runs.
#include "check.hpp"

int main(int argc, char** argv) {
  return check::check_main(argc, argv, {kernels::table, kernels::table_size});
}
