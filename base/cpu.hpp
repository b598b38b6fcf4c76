#pragma once

// What the processor offers of the instructions the engine builds and the speech library want, read
// with CPUID when first asked. The compiler's own check (__builtin_cpu_supports) links a constructor
// that runs those CPUID instructions before main, each a trap to the hypervisor on a virtual machine.

namespace base::cpu {

struct Features {
    // The vector ones count only when the kernel saves the registers they use.
    bool avx2 = false;
    bool fma = false;
    bool f16c = false;
    bool bmi2 = false;
};

Features const& features();

}
