#include <api/error.hpp>

namespace qvx_api {

Error error(velquin::error::Error e)
{
    // The text first: the error is moved into the cause.
    auto const* status = e.get_if<velquin::error::Error::Status>();
    std::string text = status ? status->error.message : e.display();
    return Error(std::move(text), std::move(e));
}

bool unconfirmed(Error const& e)
{
    auto const* sdk = std::get_if<velquin::error::Error>(&e.cause());
    if (!sdk)
        return false;
    if (sdk->is<velquin::error::Error::Truncated>())
        return true;
    auto const* transport = sdk->get_if<velquin::error::Error::Transport>();
    if (!transport)
        return false;
    // Refused or unreachable: nothing got there.
    static constexpr std::errc never_sent[] = { std::errc::connection_refused, std::errc::network_unreachable,
        std::errc::host_unreachable, std::errc::address_not_available, std::errc::not_connected };
    for (auto code : never_sent)
        if (transport->source == code)
            return false;
    return true;
}

Error error(base::json::ReadError e)
{
    std::string text = e.text();
    return Error(std::move(text), std::move(e));
}

}
