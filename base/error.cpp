/*
 * Sorts system error codes into kinds and turns a chain of errors into text. Numbers from errno
 * become error codes first, so both factories share one path through kind_of. The text is built by
 * text and cause calling each other down the chain, outermost step first.
 */
#include <base/error.hpp>

#include <cerrno>

namespace base {

std::string_view kind_name(ErrorKind kind)
{
    // Without a default, compilers can warn when a new kind has no name here; the return below
    // serves values outside the enumerators.
    switch (kind) {
    case ErrorKind::other:
        return "other";
    case ErrorKind::not_found:
        return "not_found";
    case ErrorKind::unreachable:
        return "unreachable";
    case ErrorKind::timed_out:
        return "timed_out";
    case ErrorKind::lost:
        return "lost";
    case ErrorKind::refused:
        return "refused";
    case ErrorKind::damaged:
        return "damaged";
    case ErrorKind::io:
        return "io";
    case ErrorKind::cancelled:
        return "cancelled";
    }
    return "other";
}

ErrorKind kind_of(std::error_code code)
{
    // Comparing with std::errc goes through the code's category, so system codes match as well as
    // generic ones.
    if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory)
        return ErrorKind::not_found;
    if (code == std::errc::timed_out)
        return ErrorKind::timed_out;
    if (code == std::errc::connection_refused || code == std::errc::network_unreachable
        || code == std::errc::host_unreachable || code == std::errc::address_not_available
        || code == std::errc::not_connected)
        return ErrorKind::unreachable;
    if (code == std::errc::operation_canceled)
        return ErrorKind::cancelled;
    if (code == std::errc::connection_reset || code == std::errc::connection_aborted
        || code == std::errc::broken_pipe || code == std::errc::network_reset
        || code == std::errc::network_down)
        return ErrorKind::lost;
    return ErrorKind::io;
}

Error Error::from_code(std::string step, std::error_code code)
{
    return Error(kind_of(code), std::move(step), code.message());
}

Error Error::from_errno(std::string step, int error)
{
    return from_code(std::move(step), std::error_code(error, std::generic_category()));
}

std::string Error::cause() const
{
    // An error built on another leaves m_cause empty, so the inner one must be asked first.
    return m_inner ? m_inner->text() : m_cause;
}

std::string Error::text() const
{
    if (m_step.empty())
        return cause();
    return m_step + ": " + cause();
}

}
