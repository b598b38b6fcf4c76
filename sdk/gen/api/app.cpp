/*
 * Lists the engine's agents with one GET to /agent.
 */
#include <sdk/gen/api/app.hpp>

namespace velquin::api {

using frame::Route;

Async<List<types::Agent>> AppApi::agents() const
{
    return frame::call<List<types::Agent>>(m_client, Route { Method::get, "/agent" });
}

}
