// flopsmon-check's whole run, from the command line to the exit status, over a given list of
// kernel variants: the program passes the kernel table; a test passes its own stand-in.
#pragma once

#include "sweep.hpp"

namespace check {

int check_main(int argc, char** argv, const variant_list& variants);

}  // namespace check
