// The jobs of a session's turn the command executor starts itself: rename, stop, retry and
// send-now, each on a thread of its own that answers with a message.

#include <app/core/jobs.hpp>
#include <app/core/threads.hpp>
#include <app/model/targets.hpp>

#include <api/message_list.hpp>
#include <api/read.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/session.hpp>

#include <chrono>
#include <thread>

namespace {

using velquin::api::block_on;

using namespace std::chrono_literals;

// Done when the engine stopped the turn, or answered with a reply it could not decode. A Stop is
// answered soon: an engine that says nothing in five seconds has not stopped anything.
qvx_api::Result<void> abort_now(qvx_api::Client const& c, std::string const& id)
{
    auto soon = c.with_time_limit(5s);
    return qvx_api::done(block_on(soon.sdk(), soon.sdk().client.session().abort(id)));
}

bool abort_turn(qvx_api::Client const& c, std::string const& id)
{
    return abort_now(c, id).has_value();
}

}

std::string jobs::text(qvx_api::Error const& e)
{
    return e.text();
}

bool jobs::await_stream(qvx_api::Client const& c, MsgTx& tx)
{
    if (c.events_connected())
        return true;
    tx.send(Msg::Sending { true });
    bool connected = c.await_events(stream_wait);
    tx.send(Msg::Sending { false });
    return connected;
}

// The session's messages from the server, as its message list.
base::Expected<qvx_api::MessageList> jobs::messages_of(qvx_api::Client const& c, std::string const& id)
{
    auto read = qvx_api::read_messages(
        block_on(c.sdk(), c.sdk().client.session().messages(id, velquin::types::SessionMessagesQuery {})));
    if (!read)
        return std::unexpected(std::move(read).error());
    return std::move(*read);
}

namespace jobs {

bool rename(qvx_api::Client c, std::string id, std::string title, MsgTx tx)
{
    return spawn_detached([c = std::move(c), id = std::move(id), title = std::move(title), tx]() mutable {
        bool ok = c.update_session_title(id, std::move(title)).has_value();
        tx.send(Msg::Renamed { id, ok });
    });
}

bool stop(qvx_api::Client c, std::string id, MsgTx tx, std::optional<Reply> reply)
{
    return spawn_detached([c = std::move(c), id = std::move(id), tx, reply = std::move(reply)]() mutable {
        auto stopped = abort_now(c, id);
        tx.send(Msg::Stopped { id, std::move(stopped), std::move(reply) });
    });
}

bool retry(qvx_api::Client c, model::RetryTarget target, std::optional<qvx_api::ModelRef> model,
    std::optional<std::string> agent, MsgTx tx)
{
    return spawn_detached([c = std::move(c), t = std::move(target), model = std::move(model),
                              agent = std::move(agent), tx]() mutable {
        jobs::await_stream(c, tx);
        if (t.running)
            (void)abort_turn(c, t.session_id);
        if (t.revert_to) {
            if (auto r = c.revert(t.session_id, *t.revert_to, std::nullopt); !r) {
                tx.send(Msg::RetryFailed { base::Error("Could not retry", std::move(r).error()) });
                return;
            }
        }
        if (auto p = c.prompt_with_extras(t.session_id, t.text, {}, model, agent, {}); !p)
            tx.send(Msg::RetryFailed { base::Error("Could not retry", std::move(p).error()) });
    });
}

bool send_now(qvx_api::Client c, std::string id, std::string oldest, std::string text,
    std::vector<qvx_api::FileAttachment> files, std::optional<qvx_api::ModelRef> model,
    std::optional<std::string> agent, MsgTx tx)
{
    return spawn_detached([=]() mutable {
        jobs::await_stream(c, tx);
        // A turn that would not stop must not have its prompts rewound under it.
        if (auto stopped = abort_now(c, id); !stopped) {
            tx.send(Msg::RetryFailed { base::Error("Could not send now", std::move(stopped).error()) });
            return;
        }
        // The engine refuses a rewind while the aborted turn is still winding down.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            auto r = c.revert(id, oldest, std::nullopt);
            if (r)
                break;
            if (std::chrono::steady_clock::now() >= deadline) {
                tx.send(Msg::RetryFailed { base::Error("Could not send now", std::move(r).error()) });
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
        if (auto p = c.prompt_with_extras(id, std::move(text), files, model, agent, {}); !p)
            tx.send(Msg::RetryFailed { base::Error("Could not send now", std::move(p).error()) });
    });
}

}
