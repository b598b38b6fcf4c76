// The transcript region: the virtualised list kept in step with the active transcript without
// re-measuring rows that did not change, its following of the bottom, the scroll requests, the
// pruning of the per-message markdown caches, and the element that holds the list. A message is
// one row, a long reply one row per stretch of its finished blocks, so that a reply streaming in
// costs only the rows in view, however long it grows.

#include <app/conversation/transcript.hpp>

#include <app/frame/frame.hpp>
#include <app/frame/state.hpp>
#include <app/model/active_session.hpp>
#include <app/model/choices.hpp>
#include <app/model/list_change.hpp>

#include <ui/list.hpp>

#include <algorithm>
#include <set>
#include <string_view>

namespace conversation {

namespace {

    using views::State;

    void reset_list(views::Transcript& t, std::size_t count)
    {
        t.list.reset(count);
        t.stick_to_bottom = true;
        auto scrolled = t.scrolled;
        t.list.set_scroll_handler(
            [scrolled](ui::ListScrollEvent const&, ui::Window&, ui::App&) { *scrolled = true; });
    }

    // Drops the caches and breaks of messages that left the transcript; keys without a colon
    // belong to panes.
    void prune_markdown(State& st, std::vector<std::string> const& keys)
    {
        std::set<std::string_view> live(keys.begin(), keys.end());
        std::erase_if(st.transcript.breaks, [&](auto const& entry) { return !live.contains(entry.first); });
        auto gone = [&](auto const& entry) {
            auto colon = entry.first.find(':');
            return colon != std::string::npos
                && !live.contains(std::string_view(entry.first).substr(0, colon));
        };
        std::erase_if(st.markdown, gone);
        std::erase_if(st.growing, gone);
    }

    // Older messages paged in at the front: the old keys are the new list's end.
    std::optional<std::size_t> added_in_front(
        std::vector<std::string> const& old, std::vector<std::string> const& fresh)
    {
        // An empty transcript (the tail alone) starts over at the bottom instead.
        if (old.size() < 2 || fresh.size() <= old.size())
            return std::nullopt;
        std::size_t added = fresh.size() - old.size();
        if (!std::equal(old.begin(), old.end(), fresh.begin() + static_cast<std::ptrdiff_t>(added)))
            return std::nullopt;
        return added;
    }

    std::size_t breaks_of(views::Transcript const& t, std::string const& id)
    {
        if (t.breaks.empty())
            return 0;
        auto at = t.breaks.find(id);
        return at == t.breaks.end() ? 0 : at->second.size();
    }

    // A message's first row is keyed by its id, the rows it goes on in by its id, a NUL and their
    // number, so that no key equals a message id or the tail's.
    std::string continued_key(std::string const& id, std::size_t n)
    {
        return id + std::string(1, '\0') + std::to_string(n);
    }

    // The list's rows are still the transcript's messages, each in as many rows as it has breaks
    // and one, then the tail.
    bool same_rows(views::Transcript const& t, std::vector<model::Message> const& transcript)
    {
        if (t.rows.size() != t.keys.size())
            return false;
        std::size_t k = 0;
        for (std::size_t i = 0; i < transcript.size(); ++i) {
            std::size_t n = breaks_of(t, transcript[i].id);
            if (k + n >= t.rows.size() || t.keys[k] != transcript[i].id
                || t.rows[k + n] != std::pair { i, n })
                return false;
            k += n + 1;
        }
        return k + 1 == t.keys.size();
    }

    // What grouping reads of the transcript, hashed (FNV-1a): each message's role and its parts'
    // kinds, a to-do tool told apart from the others. Texts and states do not count.
    std::uint64_t shape_of(std::vector<model::Message> const& transcript)
    {
        std::uint64_t h = 14695981039346656037ull;
        auto mix = [&](std::uint64_t v) {
            h ^= v;
            h *= 1099511628211ull;
        };
        // Compared as views, which look at the length first: a long session hashes every frame.
        using namespace std::string_view_literals;
        for (auto const& msg : transcript) {
            std::string_view role = msg.role;
            mix(role == "assistant"sv ? 0xA1 : role == "user"sv ? 0xA2 : 0xA3);
            for (auto const& p : msg.parts) {
                std::uint64_t kind = p.index();
                if (auto const* tool = p.as<model::ToolPart>()) {
                    std::string_view name = tool->tool;
                    kind += name == "todowrite"sv ? 0x10 : name == "todoread"sv ? 0x20 : 0;
                }
                mix(kind);
            }
        }
        return h;
    }

}

namespace {

    // The list's keys anew: a row per message and per frozen break of one, and the tail; within a
    // session the list keeps what did not change.
    void rebuild_keys(views::Frame& f, std::vector<model::Message> const& transcript, bool same_session)
    {
        auto& t = f.state.transcript;
        std::vector<std::string> keys;
        t.rows.clear();
        keys.reserve(transcript.size() + 1);
        for (std::size_t i = 0; i < transcript.size(); ++i) {
            auto const& id = transcript[i].id;
            keys.push_back(id);
            t.rows.emplace_back(i, 0);
            for (std::size_t n = 1, count = breaks_of(t, id); n <= count; ++n) {
                keys.push_back(continued_key(id, n));
                t.rows.emplace_back(i, n);
            }
        }
        keys.push_back(views::tail_key());
        t.rows.emplace_back(transcript.size(), 0);
        auto previous = std::exchange(t.keys, {});
        if (same_session) {
            auto change = model::list_change(previous, keys);
            if (auto const* s = std::get_if<model::Splice>(&change))
                t.list.splice(s->start, s->end, s->count);
            else if (auto added = added_in_front(previous, keys))
                // A page of history: the rows that were shown keep their place and their heights, and
                // the view stays on the row it showed, instead of jumping back to the bottom.
                t.list.splice(0, 0, *added);
            else
                reset_list(t, keys.size());
        } else
            reset_list(t, keys.size());
        prune_markdown(f.state, keys);
        t.keys = std::move(keys);
    }

    // Following the bottom: a scroll by the user decides it anew, within one pixel of the end.
    void follow_bottom(views::Transcript& t)
    {
        if (std::exchange(*t.scrolled, false)) {
            float c = t.list.content_height();
            float v = t.list.viewport_bounds().size.height;
            float o = t.list.scroll_px_offset_from_top();
            t.stick_to_bottom = o >= std::max(c - v, 0.f) - 1;
        }
        if (t.stick_to_bottom)
            t.list.scroll_to({ std::min(t.keys.size(), t.list.item_count()), 0 });
    }

}

void Transcript::sync_list(views::Frame& f)
{
    auto const& m = f.services.active_session();
    auto& t = f.state.transcript;
    bool same_session = t.synced && t.session == m.active_session_id();
    // Most frames change nothing of the list: no key is copied then, and the messages are not
    // walked unless the transcript or a reply's breaks moved.
    if (!same_session)
        t.breaks.clear();
    bool moved = m.transcript_revision() != t.synced_revision;
    bool changed = !same_session || ((moved || t.breaks_moved) && !same_rows(t, m.transcript()));
    if (changed)
        rebuild_keys(f, m.transcript(), same_session);
    t.session = m.active_session_id();
    t.synced = true;
    t.synced_revision = m.transcript_revision();
    t.breaks_moved = false;
    // The items depend on the messages' roles, the kinds of their parts and the view; a reload
    // may change a part's kind and keep the count, so the kinds themselves are compared.
    bool reasoning = f.services.choices().settings().user.transcript_view != settings::TranscriptView::normal;
    auto shape = moved || changed ? shape_of(m.transcript()) : t.grouped_shape;
    if (changed || shape != t.grouped_shape || reasoning != t.grouped_reasoning) {
        t.turn_groups = model::group_transcript(m.transcript(), reasoning);
        t.grouped_shape = shape;
        t.grouped_reasoning = reasoning;
    }
    follow_bottom(t);

    if (auto request = std::exchange(m_scroll_to, std::nullopt)) {
        auto at = std::find(t.keys.begin(), t.keys.end(), *request);
        if (at != t.keys.end()) {
            t.stick_to_bottom = false;
            auto i = static_cast<std::size_t>(at - t.keys.begin());
            t.list.scroll_to({ std::min(i, t.list.item_count()), 0 });
        }
    }
}

ui::AnyElement Transcript::render(views::Frame& f, Around around)
{
    // Each row is drawn in an update of the root, in a frame of its own.
    auto rows = ui::list(f.state.transcript.list,
        [this, later = f.later(), around = std::move(around)](
            std::size_t i, ui::Window& w, ui::App& app) -> ui::AnyElement {
            std::optional<ui::AnyElement> drawn;
            (void)later.link.update(app, [&](Services& s, RootCx& cx) {
                auto row = later.frame(w, cx, s);
                drawn = item(row, i, around);
            });
            return drawn ? std::move(*drawn) : ui::AnyElement(ui::div());
        });
    auto box = ui::div()
                   .id("transcript")
                   .relative()
                   .flex_col()
                   .flex_1()
                   .min_h(ui::px(0))
                   .child(std::move(rows.size_full().id("transcript-list").scrollbar(f.t.border_strong)));
    return views::labelled(std::move(box), f, "transcript", "log", "Conversation");
}

}
