// The register-only floating-point peak of one core, in GFLOPS, without fused multiply-add.
#pragma once

struct PeakFigures {
  double scalar;
  double v256;  // 0 when the CPU has no 256-bit vectors
  double v512;  // 0 when the CPU has no 512-bit vectors
  double sink;  // keeps the chains' results alive
};

PeakFigures measure_peak(long iters);
// The peak of the widest unit alone, for short runs between other measurements.
double measure_widest_peak(long iters);
