// Keeping the active transcript current: a reload on a worker (the engine's on-disk store first
// while the transcript is still empty, then the engine), reloads asked for during one collapsed
// into one more, the answers applied with the events held meanwhile, paging older messages in by
// raising the session's limit, and the split view's other session.

#include <app/conversation/message.hpp>
#include <app/conversation/transcript.hpp>
#include <app/core/threads.hpp>
#include <app/model/active_session.hpp>
#include <app/model/viewmodel.hpp>

#include <api/message_list.hpp>
#include <api/store.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/session.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

using velquin::api::block_on;
using Clock = std::chrono::steady_clock;

// Loads session messages on detached threads and applies the answers that come back as messages.
// Transcript::refresh claims m_coalesced for the session it loads, and loaded releases it when the
// engine's answer arrives; in between, further refreshes only ask for a rerun and hold collects
// incoming events. Older messages come through the same path: load_earlier raises the session's
// limit and the whole transcript is read again. The split view loads on its own, outside this
// bookkeeping.
constexpr std::uint64_t all_messages = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t first_page = 200;

// On failure only a line on stderr is left and fn never runs, so a caller that marked a load as
// under way must undo that itself.
bool start_load(char const* what, std::function<void()> fn)
{
    if (spawn_detached(std::move(fn)))
        return true;
    std::fprintf(stderr, "cannot %s: %s\n", what, no_thread_text);
    return false;
}

double ms_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Only the variable's presence counts: setting it to 0 still turns the logging on.
bool perf_logging()
{
    char const* v = std::getenv("QVX_PERF_LOG");
    return v != nullptr;
}

}

namespace transcript {

// Grows the limit fourfold, counting at least one first page: 200 shown gives 800, then 800 gives
// 3200, and from 2000 shown on everything is asked for.
std::uint64_t next_limit(std::size_t shown)
{
    if (shown >= 2000)
        return all_messages;
    return 4 * std::max<std::uint64_t>(shown, first_page);
}

}

namespace conversation {

void Transcript::refresh(Services& s)
{
    auto const& model = s.active_session();
    if (!model.active_session_id())
        return;
    auto const id = *model.active_session_id();
    auto c = s.client_for(id);
    if (!c || !s.tx())
        return;
    if (m_coalesced.session_id == id) {
        m_coalesced.again = true;
        return;
    }
    m_coalesced.session_id = id;
    m_coalesced.again = false;
    // Events held for an earlier load must not be applied on top of this one's answer.
    m_held_events.clear();
    bool empty = model.transcript().empty();
    // Only a first view reads the store: it shows the session before the engine answers.
    if (empty && !id.empty())
        m_loading_session = id;
    else
        m_loading_session.reset();
    std::optional<std::filesystem::path> store;
    if (empty)
        store = m_store;
    std::uint64_t limit = first_page;
    if (auto it = m_message_limits.find(id); it != m_message_limits.end())
        limit = it->second;
    // Left empty for all_messages, so that the query carries no limit at all.
    std::optional<std::uint64_t> sent;
    if (limit != all_messages)
        sent = limit;
    // The worker owns copies of all it uses and does not capture this, since it runs on after
    // refresh has returned.
    bool started
        = start_load("load the transcript", [c = std::move(*c), t = *s.tx(), id, store, sent]() mutable {
              if (store) {
                  auto local = qvx_api::store::local_messages(
                      *store, id, sent ? std::optional<std::size_t>(*sent) : std::nullopt);
                  // A failed store read sends nothing; the engine is asked either way.
                  if (local)
                      t.send(Msg::TranscriptLoaded {
                          id, std::move(local->messages), true, local->older_left_out });
              }
              velquin::types::SessionMessagesQuery query;
              if (sent)
                  query.limit = static_cast<double>(*sent);
              auto read
                  = qvx_api::read_messages(block_on(c.sdk(), c.sdk().client.session().messages(id, query)));
              std::optional<qvx_api::MessageList> messages;
              bool more = false;
              if (read) {
                  // A full page is taken to mean there is more: 200 messages for a limit of 200
                  // sets it, 199 does not. Without a limit nothing can be left out.
                  more = sent && read->size() >= *sent;
                  messages = std::move(*read);
              }
              // Sent even when the read failed, with messages empty, because loaded has to release
              // the claim.
              t.send(Msg::TranscriptLoaded { id, std::move(messages), false, more });
          });
    // Were the claim left in place, every later refresh of this session would only set again and
    // wait for an answer that never comes.
    if (!started) {
        m_coalesced.session_id.reset();
        m_loading_session.reset();
        // Nothing will answer: the older page is not on its way either.
        m_earlier_loading = false;
    }
}

void Transcript::load_earlier(Services& s, RootCx& cx)
{
    auto const& model = s.active_session();
    if (!model.active_session_id() || !m_has_earlier || m_earlier_loading)
        return;
    auto const& id = *model.active_session_id();
    if (!s.client_for(id) || !s.tx())
        return;
    auto& limit = m_message_limits[id];
    // A session without an entry starts at 0 here, so max takes the new limit, and a limit already
    // raised never shrinks.
    limit = std::max(limit, transcript::next_limit(model.transcript().size()));
    // Set before refresh, which clears it again if the thread cannot start.
    m_earlier_loading = true;
    refresh(s);
    cx.notify();
}

// A failed read sends nothing, so this view gets no update from it. No state was marked
// beforehand, which is why the result of start_load can be ignored.
void Transcript::refresh_split(Services& s)
{
    auto const& side = s.active_session().split().side_id;
    if (!side || !s.tx())
        return;
    auto c = s.client_for(*side);
    if (!c)
        return;
    // All of its messages: the split view has no earlier pages to load.
    (void)start_load("load the split view", [c = std::move(*c), t = *s.tx(), id = *side]() mutable {
        velquin::types::SessionMessagesQuery query;
        auto read = qvx_api::read_messages(block_on(c.sdk(), c.sdk().client.session().messages(id, query)));
        if (read)
            t.send(Msg::Transcript { id, std::move(*read) });
    });
}

// Takes up to two answers for each load: the store's, which is only a preview, and the engine's,
// which ends the load.
void Transcript::loaded(Services& s, Msg::TranscriptLoaded& m)
{
    auto& vm = s.model();
    bool active = vm.active_session_id() && *vm.active_session_id() == m.session_id;
    auto perf_line = [&](char const* from, Clock::time_point t0) {
        if (perf_logging())
            std::fprintf(stderr, "perf: transcript %s shown from %s, %zu messages, applied in %.0f ms\n",
                m.session_id.c_str(), from, vm.transcript().size(), ms_since(t0));
    };
    if (m.local) {
        // The store's copy is shown only while the engine has not answered, the session is still
        // active and nothing is on screen, so it cannot replace newer content. Returning early
        // also keeps the claim, and with it the holding of events.
        if (m_loading_session != m.session_id || !active || !m.messages || !vm.transcript().empty())
            return;
        auto t0 = Clock::now();
        vm.set_transcript(*m.messages);
        m_has_earlier = m.more;
        perf_line("the local store", t0);
        return;
    }
    if (m_loading_session == m.session_id)
        m_loading_session.reset();
    // Done before looking at active, so that the load is also closed when the user has moved to
    // another session.
    auto done = m_coalesced.done(m.session_id);
    std::vector<qvx_api::Event> held;
    if (done.matched)
        held = std::exchange(m_held_events, {});
    if (active) {
        m_earlier_loading = false;
        if (m.messages) {
            auto t0 = Clock::now();
            vm.set_transcript(*m.messages);
            m_has_earlier = m.more;
            perf_line("the server", t0);
            // Must follow set_transcript, which would otherwise replace what the held events
            // brought.
            vm.apply_held_parts(held);
        }
    } else if (m.messages) {
        // The session may have moved to the split view while its load ran.
        vm.set_split_transcript(m.session_id, *m.messages);
    }
    // Comes last because refresh claims the slot anew and clears the held events. It loads
    // whichever session is active now, not necessarily the one just answered.
    if (done.again)
        refresh(s);
}

// Outside a load the event is not kept.
void Transcript::hold(qvx_api::Event const& event)
{
    if (m_coalesced.session_id)
        m_held_events.push_back(event);
}

void Transcript::stage_paging(bool has_earlier, bool loading)
{
    m_has_earlier = has_earlier;
    m_earlier_loading = loading;
}

}
