// The tuning run: every compiled tile shape of each instruction set this CPU has, against the
// shape the per-microarchitecture table chooses here, interleaved with the rating itself.
#pragma once

// Runs `rounds` rounds, prints the table of ratios and the line to add to the table; returns
// the process's exit status.
int tune(int rounds);
