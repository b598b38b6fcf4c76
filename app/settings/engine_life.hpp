#pragma once

// How the engine's starts follow one another in one window: the first at the window's start,
// then one more each time something needs an engine that has ended. A start after an engine that
// ended soon after it began waits a while longer each time, and after a run of such ends none is
// made for a minute, so that an engine that keeps dying ends in an error rather than a storm of
// starts. Kept on the UI thread; each start is numbered, so that the news of an earlier one is
// told apart.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace engine {

class Life {
public:
    using Clock = std::chrono::steady_clock;
    // An engine that ends within this of its start (or does not start) ends "soon".
    static constexpr std::chrono::seconds soon { 60 };
    // So many soon ends in a row and no start is made until the rest is over.
    static constexpr int most_soon_ends = 4;
    static constexpr std::chrono::seconds rest { 60 };

    struct Start {
        std::uint64_t serial = 0;
        std::chrono::milliseconds delay {};
    };

    // The first start is under way from the beginning, numbered 1.
    explicit Life(Clock::time_point now = Clock::now());

    // A start is made or under way (begun, not yet ready nor ended).
    bool starting() const { return m_starting; }
    std::uint64_t serial() const { return m_serial; }
    // Whether news of start `serial` is about the latest one (0, of none in particular, always is).
    bool current(std::uint64_t serial) const { return serial == 0 || serial == m_serial; }

    // A new start: its number and how long it waits first; the error to show when none is made.
    std::expected<Start, std::string> begin(Clock::time_point now);
    void ready(std::uint64_t serial, Clock::time_point now);
    // The latest start failed, or its engine ended; `why` is what the window shows for it.
    void ended(std::uint64_t serial, std::string const& why, Clock::time_point now);
    // The text shown once the starts are given up for a while.
    std::optional<std::string> const& given_up() const { return m_given_up; }

private:
    std::uint64_t m_serial = 1;
    bool m_starting = true;
    Clock::time_point m_began;
    int m_soon_ends = 0;
    Clock::time_point m_last_end {};
    std::optional<std::string> m_given_up;
};

}
