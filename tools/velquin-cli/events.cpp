// events: follows the global event stream; one decoded event per line.

#include "engine_args.hpp"
#include "verbs.hpp"

#include <sdk/blocking.hpp>

#include <cstdio>

// Follows the engine's global events until the stream ends, which gives exit code 0, or an error
// other than a failed decode stops it with 1. Options are checked first, then a blocking client is
// made and its stream is pulled one item at a time.
int events_main(std::span<char const* const> args)
{
    EngineArgs engine;
    velquin::events::StreamOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (engine.take(args, i))
            continue;
        if (a == "--last-event-id" && i + 1 < args.size()) {
            options.last_event_id = args[++i];
            continue;
        }
        std::fprintf(stderr, "usage: velquin-cli events --base URL --token T [--last-event-id ID]\n");
        return 2;
    }
    if (!engine.complete()) {
        std::fprintf(stderr, "usage: velquin-cli events --base URL --token T [--last-event-id ID]\n");
        return 2;
    }
    auto client = velquin::blocking::Client::from_async(velquin::client::Client(engine.base, engine.token));
    if (!client) {
        std::printf("%s\n", client.error().display().c_str());
        return 1;
    }
    auto stream = client->global_events(std::move(options));
    while (auto item = stream.next()) {
        if (item->has_value()) {
            std::printf("%s\n", base::json::write(velquin::types::to_value(**item)).c_str());
            // Stdout to a pipe is buffered in blocks, so without the flush a reader would get
            // events late.
            std::fflush(stdout);
            continue;
        }
        auto const& error = item->error();
        // One event that cannot be decoded goes to stderr and the loop carries on, so stdout keeps
        // its one event per line.
        if (error.is<velquin::error::Error::Decode>()) {
            std::fprintf(stderr, "%s\n", error.display().c_str());
            continue;
        }
        std::printf("%s\n", error.display().c_str());
        return 1;
    }
    return 0;
}
