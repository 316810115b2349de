// Where the AVX2 factorisation's time goes, by leaving each phase out in turn.
#pragma once

// Runs `rounds` rounds and prints the table; returns the process's exit status.
int phases(int rounds);
