/*
 * Builds the engine client and its copies, and tells whether an event stream is connected. A copy
 * made for another folder or time limit gets its own SDK client but shares the `Connected` state,
 * so a stream read through one copy counts for the others. The mutex in that state guards both the
 * stream count and the `expected` flag.
 */
#include <api/client.hpp>

#include <api/connected.hpp>

#include <sdk/blocking.hpp>

#include <cstdio>
#include <cstdlib>

namespace qvx_api {

std::string_view spelling(PermissionReply reply)
{
    // Must follow the order of the enumerators, whose values are the indexes: `always` is 1.
    constexpr std::string_view spellings[] = { "once", "always", "reject" };
    return spellings[static_cast<int>(reply)];
}

// QVX_ENGINE_ANSWER_SECONDS shortens the bound for the tests of an engine that says nothing.
std::chrono::steady_clock::duration answer_bound()
{
    if (char const* text = std::getenv("QVX_ENGINE_ANSWER_SECONDS")) {
        char* end = nullptr;
        double seconds = std::strtod(text, &end);
        // The whole text must be a number above 0 and at most 30: "0.5" gives half a second, while
        // "5s", "0", "60" and "nan" leave `answer_limit` in force.
        if (end != text && *end == '\0' && seconds > 0 && seconds <= answer_limit.count())
            return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(seconds));
    }
    return answer_limit;
}

Client::Client(std::string base_url, std::string token)
{
    // The SDK client drops the base URL's trailing slashes and never goes through a
    // proxy, so a loopback engine is always reached directly.
    auto sdk = velquin::blocking::Client::from_async(
        velquin::client::Client(std::move(base_url), std::move(token)).with_time_limit(answer_bound()));
    if (!sdk) {
        std::fprintf(
            stderr, "the velquin client could not start its runtime: %s\n", sdk.error().display().c_str());
        std::abort();
    }
    m_sdk = std::make_shared<velquin::blocking::Client const>(std::move(*sdk));
    m_connected = std::make_shared<Connected>();
}

Client::Client(std::shared_ptr<velquin::blocking::Client const> sdk, std::shared_ptr<Connected> connected)
    : m_sdk(std::move(sdk))
    , m_connected(std::move(connected))
{
}

Client Client::with_directory(std::string directory) const
{
    return Client(
        std::make_shared<velquin::blocking::Client const>(m_sdk->with_directory(std::move(directory))),
        m_connected);
}

Client Client::with_time_limit(std::optional<std::chrono::steady_clock::duration> limit) const
{
    return Client(
        std::make_shared<velquin::blocking::Client const>(m_sdk->with_time_limit(limit)), m_connected);
}

bool Client::events_connected() const
{
    std::lock_guard lock(m_connected->mutex);
    return m_connected->streams > 0 || !m_connected->expected;
}

void Client::expect_events() const
{
    std::lock_guard lock(m_connected->mutex);
    m_connected->expected = true;
}

bool Client::await_events(std::chrono::steady_clock::duration limit) const
{
    std::unique_lock lock(m_connected->mutex);
    // With no stream expected this gives false at once, where `events_connected` gives true.
    if (!m_connected->expected)
        return false;
    // The count is checked before sleeping and after each wake, so an already connected stream
    // returns at once and a stray wake does not end the wait.
    return m_connected->changed.wait_for(lock, limit, [&] { return m_connected->streams > 0; });
}

}
