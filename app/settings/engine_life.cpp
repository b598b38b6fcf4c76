/*
 * Decides when the next engine start may happen and how long it waits, from how the earlier ones
 * ended. The caller reports back through ready and ended with the serial begin gave it; news of an
 * older serial changes nothing.
 */
#include <app/settings/engine_life.hpp>

#include <algorithm>

namespace engine {

using namespace std::chrono_literals;

Life::Life(Clock::time_point now)
    : m_began(now)
{
}

std::expected<Life::Start, std::string> Life::begin(Clock::time_point now)
{
    if (m_given_up) {
        if (now - m_last_end < rest)
            return std::unexpected(*m_given_up);
        m_given_up.reset();
        m_soon_ends = 0;
    }
    // 0 after an engine that ran a while; then 1, 2 and 4 s, measured from the last end.
    std::chrono::milliseconds delay {};
    if (m_soon_ends > 0) {
        // After a third soon end the wait is 1000 << 2 = 4000 ms; if 1500 ms have passed since
        // that end, 2500 remain.
        auto wanted = std::chrono::milliseconds(1000 << std::min(m_soon_ends - 1, 4));
        auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last_end);
        delay = std::max(0ms, wanted - since);
    }
    m_starting = true;
    // Counted from after the delay, so that waiting does not pass for running when ended measures
    // the engine's life.
    m_began = now + delay;
    return Start { ++m_serial, delay };
}

void Life::ready(std::uint64_t serial, Clock::time_point)
{
    if (serial == 0 || serial == m_serial)
        m_starting = false;
}

void Life::ended(std::uint64_t serial, std::string const& why, Clock::time_point now)
{
    if (!current(serial))
        return;
    m_starting = false;
    m_soon_ends = now - m_began < soon ? m_soon_ends + 1 : 0;
    m_last_end = now;
    if (m_soon_ends >= most_soon_ends)
        m_given_up = "The engine stopped " + std::to_string(m_soon_ends)
            + " times in a row soon after it started; it is not started again for a minute (the last time: "
            + why + ")";
}

}
