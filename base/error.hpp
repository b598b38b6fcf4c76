#pragma once

// The one error value of every layer: the step that failed, its cause, and what kind of failure
// it was. A cause may be another error (the step below), so a report reads as a chain; the chain
// becomes text only where it is shown.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace base {

// What went wrong, as far as a caller decides anything on it or shows it differently. Callers
// branch on the kind, never on the words.
enum class ErrorKind : std::uint8_t {
    other,
    not_found, // no such file, folder, program or record
    unreachable, // nothing took the connection: the request never left
    timed_out, // no answer in time: the request may have arrived
    lost, // the connection broke once the request had left: it may have arrived
    refused, // the other side answered and said no (the engine's status outside 2xx)
    damaged, // data that does not read: a malformed file, reply or message
    io, // the system failed a read, a write, a start or a folder
    cancelled, // stopped on purpose (the user, or the application quitting): nothing to tell
};

// The kind's name, for logs and test reports ("timed_out").
std::string_view kind_name(ErrorKind);

// The kind an operating-system error is: ENOENT and ENOTDIR not_found, ETIMEDOUT timed_out,
// a refused or unroutable connection unreachable, a reset or broken one lost, ECANCELED cancelled,
// else io.
ErrorKind kind_of(std::error_code);

class Error {
public:
    // A step that failed for a cause told in words. The step may be empty: the cause alone is
    // then the whole text (an engine's own message).
    Error(ErrorKind kind, std::string step, std::string cause)
        : m_kind(kind)
        , m_step(std::move(step))
        , m_cause(std::move(cause))
    {
    }

    // A step that failed because the step below it did: it keeps that error, and its kind.
    Error(std::string step, Error cause)
        : m_kind(cause.m_kind)
        , m_step(std::move(step))
        , m_inner(std::make_shared<Error const>(std::move(cause)))
    {
    }

    // A system call's failure, its kind read from the error (kind_of) and its words the system's.
    static Error from_errno(std::string step, int error);
    static Error from_code(std::string step, std::error_code);

    ErrorKind kind() const { return m_kind; }
    bool is(ErrorKind k) const { return m_kind == k; }
    std::string const& step() const { return m_step; }
    // The error of the step below, when the cause is one.
    Error const* inner() const { return m_inner.get(); }
    // The cause as text: the words, or the inner error's whole text.
    std::string cause() const;

    // "step: cause", the whole chain; the cause alone when no step is named.
    std::string text() const;

private:
    ErrorKind m_kind = ErrorKind::other;
    std::string m_step;
    std::string m_cause;
    std::shared_ptr<Error const> m_inner;
};

// A result that may carry an Error: an std::expected that the compiler does not let a caller drop
// unread, so a failure is always looked at (handled, passed up, or told).
template<class T> class [[nodiscard]] Expected : public std::expected<T, Error> {
    using Plain = std::expected<T, Error>;

public:
    using Plain::Plain;
    using Plain::operator=;
    constexpr Expected() = default;
    // What the standard's own operations (transform, and_then) give back.
    constexpr Expected(Plain plain) // NOLINT(google-explicit-constructor)
        : Plain(std::move(plain))
    {
    }
};

}
