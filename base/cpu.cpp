#include <base/cpu.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace base::cpu {

namespace {

    Features read_features()
    {
        Features f;
#if defined(__x86_64__) || defined(__i386__)
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d))
            return f;
        // OSXSAVE and AVX: XGETBV is there, and then it says whether the XMM and YMM state is saved.
        bool ymm = false;
        if ((c & bit_OSXSAVE) && (c & bit_AVX)) {
            unsigned lo = 0, hi = 0;
            __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            ymm = (lo & 6) == 6;
        }
        f.fma = ymm && (c & bit_FMA);
        f.f16c = ymm && (c & bit_F16C);
        if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
            f.avx2 = ymm && (b & bit_AVX2);
            f.bmi2 = b & bit_BMI2;
        }
#endif
        return f;
    }

}

Features const& features()
{
    static Features const f = read_features();
    return f;
}

}
