/*
 * Lists the engine's slash commands with one GET to /command.
 */
#include <sdk/gen/api/command.hpp>

namespace velquin::api {

using frame::Route;

Async<List<types::Command>> CommandApi::list() const
{
    return frame::call<List<types::Command>>(m_client, Route { Method::get, "/command" });
}

}
