// Forwarding the engine's event stream one typed event at a time, as the SDK decoded it; an
// event the SDK could not decode from its raw text is read from the event inside it.

#include <api/client.hpp>
#include <api/connected.hpp>
#include <api/read.hpp>

#include <sdk/blocking.hpp>

#include <cstdio>

namespace qvx_api {

namespace {

    using namespace std::chrono_literals;

    velquin::events::StreamOptions stream_options()
    {
        velquin::events::StreamOptions o;
        o.last_event_id = std::nullopt;
        o.max_retries = std::nullopt;
        o.base_delay = 3s;
        o.max_delay = 30s;
        o.read_timeout = 45s;
        o.give_up_after = 600s;
        // Heartbeats that stop for three of their intervals: the engine is not answering.
        o.keepalive_misses = 3;
        o.keepalive_floor = 10s;
        return o;
    }

    // The event inside an undecodable message: its "payload" when it has one, else the
    // whole object, read as an event; nothing when the text is no JSON object.
    std::optional<Event> undecoded_event(std::string_view text)
    {
        auto parsed = base::json::parse(text);
        if (!parsed || !parsed->is_object())
            return std::nullopt;
        auto const* payload = parsed->get_object().if_contains("payload");
        // Reading an event never fails: what it cannot read it keeps as Unknown.
        return base::json::read<Event>(payload ? *payload : *parsed).value();
    }

    // False once the sink can take no more. An unknown event that is no object with a "type" is
    // dropped on the way.
    bool deliver(EventSink const& sink, Event event)
    {
        if (auto const* unknown = std::get_if<base::json::Unknown>(&event))
            if (!unknown->raw.is_object() || !unknown->raw.get_object().contains("type"))
                return true;
        return sink(std::move(event));
    }

}

Result<void> Client::global_events(EventSink sink, SilenceSink silent) const
{
    expect_events();
    auto options = stream_options();
    // Connected from the first event the stream reads (the engine's "server.connected") until
    // its connection drops or the call ends.
    bool connected = false;
    struct Leave {
        Connected& gate;
        bool& mine;
        ~Leave() { gate.set(mine, false); }
    } leave { *m_connected, connected };
    options.on_disconnect = std::make_shared<std::function<void(velquin::events::Disconnect const&)>>(
        [&connected, gate = m_connected, silent = std::move(silent)](velquin::events::Disconnect const& d) {
            gate->set(connected, false);
            if (silent && std::holds_alternative<velquin::events::Disconnect::TimedOut>(d.value))
                silent();
        });
    auto stream = sdk().global_events(std::move(options));
    for (;;) {
        auto item = stream.next();
        if (!item)
            return {};
        if (!*item) {
            auto const* decode = item->error().get_if<velquin::error::Error::Decode>();
            if (!decode)
                return std::unexpected(error(std::move(*item).error()));
            m_connected->set(connected, true);
            auto event = undecoded_event(decode->body);
            if (!event)
                std::fprintf(stderr, "dropped an event the engine sent: %s\n", decode->source.text().c_str());
            else if (!deliver(sink, std::move(*event)))
                return {};
            continue;
        }
        m_connected->set(connected, true);
        // The event's project folder is not forwarded: the event alone.
        if (!deliver(sink, std::move((*item)->payload)))
            return {};
    }
}

}
