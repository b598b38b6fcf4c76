#include <api/error.hpp>

namespace qvx_api {

Error error(velquin::error::Error e)
{
    // The text first: the error is moved into the cause.
    auto const* status = e.get_if<velquin::error::Error::Status>();
    std::string text = status ? status->error.message : e.display();
    return Error(std::move(text), std::move(e));
}

Error error(base::json::ReadError e)
{
    std::string text = e.text();
    return Error(std::move(text), std::move(e));
}

}
