// The factorisation's forms (one or two panels a pass over the trailing columns) side by side,
// for each vector instruction set the CPU runs: its default shape and the shape chosen here.
#pragma once

// Runs `rounds` rounds and prints the table; returns the process's exit status.
int forms(int rounds);
