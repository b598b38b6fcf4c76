// The transcript list's items: each message (or the live tail) centred in a column of at most
// 720 px, the room above it, and on the first item the control that pages earlier messages in.

#include <app/conversation/message.hpp>

#include <app/frame/frame.hpp>
#include <app/frame/state.hpp>

namespace {

void on_load_earlier(RootRef const& self, ui::App& app)
{
    // A released root means the window is closing: nothing to load into.
    (void)self.update(app, [](Root& root, RootCx& cx) { root.load_earlier(cx); });
}

ui::AnyElement load_earlier_row(Root& r, theme::Theme const& t, RootCx& cx)
{
    auto self = cx.weak_entity();
    bool loading = r.earlier_loading;
    if (!loading) {
        // Drawn means the top of the history is in view: the next page loads by itself.
        cx.defer([self](ui::App& app) { on_load_earlier(self, app); });
    }
    return ui::div()
        .id("load-earlier")
        .flex_row()
        .justify_center()
        .py(ui::px(10))
        .text_size(ui::px(t.scaled(12.5f)))
        .text_color(t.text_muted)
        .hover_text(t.text)
        .cursor(ui::CursorStyle::PointingHand)
        .on_click([self](ui::ClickEvent const&, ui::Window&, ui::App& app) { on_load_earlier(self, app); })
        .child(loading ? "Loading earlier messages\u2026" : "Load earlier messages")
        .take();
}

// The composer's cards and the live row, with the transcript's opened steps and their detail.
ui::AnyElement live_tail(Root& r, theme::Theme const& t, ui::Window& window, RootCx& cx)
{
    views::Frame f { r, window, cx, t, cx.weak_entity(), views::state(r), r, r.link };
    conversation::TailParts parts { r.expanded_steps,
        [&r](views::Frame& f, std::string const& key, steps::Call const& call, std::string_view folder) {
            return r.step_detail(f, key, call, folder);
        },
        [&r, &cx] { return r.plan_handlers(cx); } };
    return r.composer.render_tail(f, parts);
}

}

namespace transcript {

float item_gap(std::span<model::Message const> transcript, std::size_t index)
{
    if (index == 0)
        return 30;
    if (index < transcript.size() && transcript[index].role == "assistant"
        && transcript[index - 1].role == "assistant")
        return 19;
    return 22.5f;
}

ui::AnyElement transcript_item(Root& r, std::size_t row, ui::Window& window, RootCx& cx)
{
    auto const& t = views::frame_theme(r, window, cx);
    auto const& messages = r.model.transcript;
    auto const& rows = views::state(r).transcript.rows;
    auto [index, part]
        = row < rows.size() ? rows[row] : std::pair { std::min(row, messages.size()), std::size_t(0) };
    std::optional<ui::AnyElement> content;
    if (index < messages.size())
        content = message_row(r, index, part, t, window, cx);
    else
        content = live_tail(r, t, window, cx);
    std::optional<ui::AnyElement> earlier;
    if (row == 0 && r.has_earlier)
        earlier = load_earlier_row(r, t, cx);

    bool last = index >= messages.size();
    auto item = ui::div().w_full();
    if (last)
        item.pb(ui::rems(1));
    if (!content && !earlier)
        return item.take();
    auto column = ui::div().flex_col().w_full().max_w(ui::px(720)).mx_auto().px_(ui::px(24));
    if (earlier)
        column.child(std::move(*earlier));
    if (content)
        column.child(std::move(*content));
    // A reply's later rows sit right under its earlier ones.
    float gap = part == 0 ? item_gap(messages, index) : 0;
    return item.line_height(1.55f).pt(ui::px(gap)).child(column.take()).take();
}

}
