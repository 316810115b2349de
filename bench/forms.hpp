// The factorisation's forms (one or two panels a pass over the trailing columns) side by side,
// for the shape this CPU's table line gives each vector instruction set it runs.
#pragma once

// Runs `rounds` rounds and prints the table; returns the process's exit status.
int forms(int rounds);
