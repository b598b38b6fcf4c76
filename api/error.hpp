#pragma once

// The one error value of every engine operation of this layer: a text fit to show the
// user, and the error it was made from, kept for diagnostics only.

#include <sdk/error.hpp>

#include <base/json/error.hpp>

#include <expected>
#include <string>
#include <variant>

namespace qvx_api {

class Error {
public:
    using Cause = std::variant<std::monostate, velquin::error::Error, base::json::ReadError>;

    explicit Error(std::string text, Cause cause = {})
        : m_text(std::move(text))
        , m_cause(std::move(cause))
    {
    }

    std::string const& text() const { return m_text; }
    Cause const& cause() const { return m_cause; }

private:
    std::string m_text;
    Cause m_cause;
};

template<class T> using Result = std::expected<T, Error>;

// A refused reply gives the engine's own message alone (never empty); every other SDK
// failure its display text.
Error error(velquin::error::Error);

// A JSON reader's failure: its message (with the position when read from text).
Error error(base::json::ReadError);

// Whether the request may have reached the engine although it failed: no answer in time, or the
// connection lost after it was sent. Such a request is not known to be undone: one that sets work
// going (a prompt, a new session) must not be offered as never sent.
bool unconfirmed(Error const&);

}
