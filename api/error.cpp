/*
 * Turns SDK failures and JSON reading failures into the application's one error value. The kind is
 * chosen from the alternative the SDK error holds, separately from the text shown. `unconfirmed`
 * looks at nothing but that kind, so the mapping here also decides whether a failed request counts
 * as possibly received.
 */
#include <api/error.hpp>

#include <variant>

namespace qvx_api {

namespace {

    using velquin::error::ServerError;

    ErrorKind start_kind(ServerError const& e)
    {
        auto const& v = e.value;
        if (std::holds_alternative<ServerError::NotFound>(v)
            || std::holds_alternative<ServerError::Engine>(v))
            return ErrorKind::not_found;
        // A failed spawn keeps the kind of its system error code instead of one fixed kind.
        if (auto const* spawn = std::get_if<ServerError::Spawn>(&v))
            return base::kind_of(spawn->source.code);
        if (std::holds_alternative<ServerError::Timeout>(v))
            return ErrorKind::timed_out;
        if (std::holds_alternative<ServerError::Address>(v))
            return ErrorKind::damaged;
        if (std::holds_alternative<ServerError::NotLoopback>(v))
            return ErrorKind::refused;
        return ErrorKind::other;
    }

    // A request that got no whole answer: refused or unroutable never left; anything else may have
    // reached the engine.
    ErrorKind transport_kind(std::error_code code)
    {
        auto kind = base::kind_of(code);
        // Any other code becomes `lost`, so an unfamiliar failure counts as possibly received.
        return kind == ErrorKind::unreachable || kind == ErrorKind::timed_out ? kind : ErrorKind::lost;
    }

    ErrorKind kind_of(velquin::error::Error const& e)
    {
        using E = velquin::error::Error;
        if (e.is<E::Status>() || e.is<E::StreamRejected>())
            return ErrorKind::refused;
        if (auto const* transport = e.get_if<E::Transport>())
            return transport_kind(transport->source);
        if (e.is<E::Truncated>())
            return ErrorKind::lost;
        if (e.is<E::Decode>())
            return ErrorKind::damaged;
        if (auto const* server = e.get_if<E::Server>())
            return start_kind(server->error);
        return ErrorKind::other;
    }

}

Error error(velquin::error::Error const& e)
{
    auto const* status = e.get_if<velquin::error::Error::Status>();
    return Error(kind_of(e), {}, status ? status->error.message : e.display());
}

bool unconfirmed(Error const& e)
{
    // `refused` is left out because the engine did answer, and `unreachable` because the request
    // never left.
    return e.is(ErrorKind::timed_out) || e.is(ErrorKind::lost);
}

Error error(base::json::ReadError const& e)
{
    return e.error();
}

}
