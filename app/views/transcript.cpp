// The transcript region: the virtualised list kept in step with the active transcript without
// re-measuring rows that did not change, its following of the bottom, the scroll requests, the
// pruning of the per-message markdown caches, and the element that holds the list.

#include <app/views/regions.hpp>
#include <app/views/state.hpp>

#include <ui/list.hpp>

#include <algorithm>
#include <set>

namespace views {

namespace {

void reset_list(Transcript& t, std::size_t count)
{
    t.list.reset(count);
    t.stick_to_bottom = true;
    auto scrolled = t.scrolled;
    t.list.set_scroll_handler([scrolled](ui::ListScrollEvent const&, ui::Window&, ui::App&) { *scrolled = true; });
}

// Drops the caches of messages that left the transcript; keys without a colon belong to panes.
void prune_markdown(State& st, std::vector<std::string> const& keys)
{
    std::set<std::string_view> live(keys.begin(), keys.end());
    std::erase_if(st.markdown, [&](auto const& entry) {
        auto colon = entry.first.find(':');
        return colon != std::string::npos && !live.contains(std::string_view(entry.first).substr(0, colon));
    });
}

}

void sync_transcript_list(Frame& f)
{
    auto& m = f.root.model;
    auto& t = f.state.transcript;
    std::vector<std::string> keys;
    keys.reserve(m.transcript.size() + 1);
    for (auto const& msg : m.transcript)
        keys.push_back(msg.id);
    keys.push_back(tail_key());

    auto previous = std::exchange(t.keys, {});
    bool same_session = t.synced && t.session == m.active_session_id;
    bool changed = true;
    if (same_session) {
        auto change = model::list_change(previous, keys);
        if (std::holds_alternative<model::Unchanged>(change))
            changed = false;
        else if (auto const* s = std::get_if<model::Splice>(&change))
            t.list.splice(s->start, s->end, s->count);
        else
            reset_list(t, keys.size());
    } else
        reset_list(t, keys.size());
    if (changed)
        prune_markdown(f.state, keys);
    t.keys = std::move(keys);
    t.session = m.active_session_id;
    t.synced = true;
    t.turn_groups = model::group_transcript(m.transcript, m.settings.user.transcript_view != settings::TranscriptView::normal);

    // Following the bottom: a scroll by the user decides it anew, within one pixel of the end.
    if (std::exchange(*t.scrolled, false)) {
        float c = t.list.content_height();
        float v = t.list.viewport_bounds().size.height;
        float o = t.list.scroll_px_offset_from_top();
        t.stick_to_bottom = o >= std::max(c - v, 0.f) - 1;
    }
    if (t.stick_to_bottom)
        t.list.scroll_to({ std::min(t.keys.size(), t.list.item_count()), 0 });

    if (auto request = std::exchange(f.root.scroll_to, std::nullopt)) {
        auto at = std::find(t.keys.begin(), t.keys.end(), *request);
        if (at != t.keys.end()) {
            t.stick_to_bottom = false;
            auto i = static_cast<std::size_t>(at - t.keys.begin());
            t.list.scroll_to({ std::min(i, t.list.item_count()), 0 });
        }
    }
}

ui::AnyElement transcript_region(Frame& f)
{
    auto self = f.self;
    auto rows = ui::list(f.state.transcript.list, [self](std::size_t i, ui::Window& w, ui::App& app) -> ui::AnyElement {
        auto drawn = self.update(app, [&](Root& root, RootCx& cx) -> ui::AnyElement {
            if (i < root.model.transcript.size())
                return root.render_message(i, w, cx);
            return root.render_turn_tail(w, cx);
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
    return labelled(std::move(box), f, "transcript", "log", "Conversation");
}

}
