// Where the factorisation's time goes, for each vector instruction set the CPU runs, by leaving
// each phase out in turn.
#pragma once

// Runs `rounds` rounds and prints the table; returns the process's exit status.
int phases(int rounds);
