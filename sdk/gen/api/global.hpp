#pragma once

// The engine as a whole: neither operation sends the "directory" pair.

#include <sdk/events.hpp>
#include <sdk/gen/api/frame.hpp>
#include <sdk/global_event.hpp>

#include <sdk/types/task_output.hpp>

namespace velquin::api {

class GlobalApi : public Group {
public:
    using Group::Group;

    Async<types::GlobalHealthResponse> health() const;

    // The engine's event stream ("/global/event"), never with the "directory" pair. Nothing
    // is sent until the stream is first polled; its failures arrive as its items.
    events::EventStream<types::GlobalEvent> event_with(events::StreamOptions options) const;
};

}
