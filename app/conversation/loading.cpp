// Keeping the active transcript current: a reload on a worker (the engine's on-disk store first
// while the transcript is still empty, then the engine), reloads asked for during one collapsed
// into one more, paging older messages in by raising the session's limit, and the split view's
// other session.

#include <app/conversation/message.hpp>
#include <app/core/threads.hpp>
#include <app/shell/root.hpp>

#include <api/read.hpp>
#include <api/store.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/session.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

using velquin::api::block_on;

constexpr std::uint64_t all_messages = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t first_page = 200;

bool start_load(char const* what, std::function<void()> fn)
{
    if (spawn_detached(std::move(fn)))
        return true;
    std::fprintf(stderr, "cannot %s: %s\n", what, no_thread_text);
    return false;
}

}

namespace transcript {

std::uint64_t next_limit(std::size_t shown)
{
    if (shown >= 2000)
        return all_messages;
    return 4 * std::max<std::uint64_t>(shown, first_page);
}

}

void Root::refresh_transcript()
{
    if (!model.active_session_id)
        return;
    auto const id = *model.active_session_id;
    auto c = client_for(id);
    if (!c || !tx)
        return;
    if (coalesced.session_id == id) {
        coalesced.again = true;
        return;
    }
    coalesced.session_id = id;
    coalesced.again = false;
    held_events.clear();
    bool empty = model.transcript.empty();
    // Only a first view reads the store: it shows the session before the engine answers.
    if (empty && !id.empty())
        loading_session = id;
    else
        loading_session.reset();
    std::optional<std::filesystem::path> store;
    if (empty)
        store = store_folder;
    std::uint64_t limit = first_page;
    if (auto it = message_limits.find(id); it != message_limits.end())
        limit = it->second;
    std::optional<std::uint64_t> sent;
    if (limit != all_messages)
        sent = limit;
    bool started = start_load("load the transcript", [c = std::move(*c), t = *tx, id, store, sent]() mutable {
        if (store) {
            auto local = qvx_api::store::local_messages(
                *store, id, sent ? std::optional<std::size_t>(*sent) : std::nullopt);
            if (local)
                t.send(Msg::TranscriptLoaded {
                    id, base::json::Value(std::move(local->messages)), true, local->older_left_out });
        }
        velquin::types::SessionMessagesQuery query;
        if (sent)
            query.limit = static_cast<double>(*sent);
        auto read = qvx_api::read<base::json::Value>(
            block_on(c.sdk(), c.sdk().client.session().messages(id, query)));
        std::optional<base::json::Value> messages;
        bool more = false;
        if (read) {
            more = read->is_array() && sent && read->get_array().size() >= *sent;
            messages = std::move(*read);
        }
        t.send(Msg::TranscriptLoaded { id, std::move(messages), false, more });
    });
    if (!started) {
        coalesced.session_id.reset();
        loading_session.reset();
        // Nothing will answer: the older page is not on its way either.
        earlier_loading = false;
    }
}

void Root::load_earlier(RootCx& cx)
{
    if (!model.active_session_id || !has_earlier || earlier_loading)
        return;
    auto const& id = *model.active_session_id;
    if (!client_for(id) || !tx)
        return;
    auto& limit = message_limits[id];
    limit = std::max(limit, transcript::next_limit(model.transcript.size()));
    earlier_loading = true;
    refresh_transcript();
    cx.notify();
}

void Root::refresh_split()
{
    auto const& side = model.split.side_id;
    if (!side || !tx)
        return;
    auto c = client_for(*side);
    if (!c)
        return;
    (void)start_load("load the split view", [c = std::move(*c), t = *tx, id = *side]() mutable {
        velquin::types::SessionMessagesQuery query;
        query.limit = static_cast<double>(first_page);
        auto read = qvx_api::read<base::json::Value>(
            block_on(c.sdk(), c.sdk().client.session().messages(id, query)));
        if (read)
            t.send(Msg::Transcript { id, std::move(*read) });
    });
}
