#pragma once

// What the schedules' tests share: a moment in UTC by its fields, and the process's zone set
// for one test.

#include <app/schedules/times.hpp>

#include <tests/support/env_guard.hpp>

#include <cstdint>
#include <ctime>
#include <string>

namespace schedules_testing {

inline schedule::Seconds utc(std::int64_t y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return schedule::Zone::utc().timestamp(y, mo, d, h, mi, s);
}

struct InZone {
    test_support::EnvGuard env;
    explicit InZone(std::string const& tz)
    {
        env.set("TZ", tz);
        ::tzset();
    }
    InZone(InZone const&) = delete;
    InZone& operator=(InZone const&) = delete;
    ~InZone()
    {
        env = {};
        ::tzset();
    }
};

}
