/*
 * Compares each processor feature flag with the compiler's builtin check, so the test holds on x86
 * machines with or without those instructions.
 */
#include <base/cpu.hpp>

#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
TEST(CpuTest, FeaturesAgreeWithTheCompilersCheck)
{
    __builtin_cpu_init();
    auto const& f = base::cpu::features();
    EXPECT_EQ(f.avx2, bool(__builtin_cpu_supports("avx2")));
    EXPECT_EQ(f.fma, bool(__builtin_cpu_supports("fma")));
    EXPECT_EQ(f.f16c, bool(__builtin_cpu_supports("f16c")));
    EXPECT_EQ(f.bmi2, bool(__builtin_cpu_supports("bmi2")));
}
#endif
