// What this CPU reads as, the variant start-up chooses, and a digest of the bits of every run
// of the fixed system and of seeded random systems through every variant the CPU runs. Run on
// one CPU and under an emulator, two outputs must agree line for line wherever both ran a
// variant: the same code may not give other bits on another CPU.
// Usage: variant_digests [SYSTEMS]   (SYSTEMS random systems besides the fixed one, default 200)
#include <cstdio>
#include <cstdlib>

#include "kernels/kernels.hpp"
#include "system.hpp"

namespace {

// Large (two 201 x 100 matrices and more): kept out of the stack.
check::result r;

const char* vendor_name(kernels::vendor v) {
  switch (v) {
    case kernels::vendor::amd:
      return "amd";
    case kernels::vendor::intel:
      return "intel";
    case kernels::vendor::other:
      break;
  }
  return "other";
}

}  // namespace

int main(int argc, char** argv) {
  const int systems = argc > 1 ? std::atoi(argv[1]) : 200;
  const kernels::cpu c = kernels::this_cpu();
  std::printf("cpu %s family %d model %d avx2 %d avx512 %d\n", vendor_name(c.maker), c.family,
              c.model, c.avx2, c.avx512);
  std::printf("chosen %s\n", kernels::active().name);
  for (int k = 0; k < kernels::table_size; k++) {
    const kernels::variant& v = *kernels::table[k];
    if (!v.supported()) {
      std::printf("unsupported %s\n", v.name);
      continue;
    }
    // Seed 0 stands for the fixed system; seeds from 1 name random ones.
    for (int s = 0; s <= systems; s++) {
      const check::system_spec sys = s == 0 ? check::fixed_system() : check::random_system(s);
      for (int lda : check::leading_dimensions) {
        check::run(v, sys, lda, r);
        std::printf("digest seed %d n %d lda %d %016llx %s\n", s, sys.n, lda,
                    static_cast<unsigned long long>(check::digest(r)), v.name);
      }
    }
  }
  return 0;
}
