#pragma once

#include <chrono>

namespace ui {

using Duration = std::chrono::steady_clock::duration;
using Instant = std::chrono::steady_clock::time_point;

// Every instant of the layer comes from here, so the headless manual clock drives timers too.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
};

// Time moves only when a test advances it.
class ManualClock final : public Clock {
public:
    Instant now() const override { return m_now; }
    void set(Instant t) { m_now = t; }

private:
    Instant m_now = Instant {} + std::chrono::hours(1);
};

} // namespace ui
