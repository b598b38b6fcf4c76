/*
 * Both operations pass omit, so the client's directory stays out of their requests; the event
 * stream is opened directly and does not go through frame::call.
 */
#include <sdk/gen/api/global.hpp>

namespace velquin::api {

using frame::Route;

events::EventStream<types::GlobalEvent> GlobalApi::event_with(events::StreamOptions options) const
{
    return events::EventStream<types::GlobalEvent>::open(
        m_client, "/global/event", client::Directory::omit, std::move(options));
}

Async<types::GlobalHealthResponse> GlobalApi::health() const
{
    return frame::call<types::GlobalHealthResponse>(
        m_client, Route { Method::get, "/global/health", frame::Directory::omit });
}

}
