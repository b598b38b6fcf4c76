// The transcript list's items: each message (or the live tail) centred in a column of at most
// 720 px, the room above it, and on the first item the control that pages earlier messages in.

#include <app/conversation/message.hpp>
#include <app/conversation/transcript.hpp>

#include <app/frame/frame.hpp>
#include <app/frame/state.hpp>
#include <app/model/active_session.hpp>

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

}

namespace conversation {

ui::AnyElement Transcript::load_earlier_row(views::Frame& f)
{
    auto const& t = f.t;
    // A released root means the window is closing: nothing to load into.
    auto load = [this, link = f.link](ui::App& app) {
        (void)link.update(app, [this](Services& s, RootCx& cx) { load_earlier(s, cx); });
    };
    bool loading = m_earlier_loading;
    if (!loading) {
        // Drawn means the top of the history is in view: the next page loads by itself.
        f.cx.defer(load);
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
        .on_click([load](ui::ClickEvent const&, ui::Window&, ui::App& app) { load(app); })
        .child(loading ? "Loading earlier messages\u2026" : "Load earlier messages")
        .take();
}

ui::AnyElement Transcript::item(views::Frame& f, std::size_t row, Around const& around)
{
    auto const& messages = f.services.active_session().transcript();
    auto const& rows = f.state.transcript.rows;
    auto [index, part]
        = row < rows.size() ? rows[row] : std::pair { std::min(row, messages.size()), std::size_t(0) };
    std::optional<ui::AnyElement> content;
    if (index < messages.size())
        content = message_row(f, index, part, around);
    else
        content = around.tail(f);
    std::optional<ui::AnyElement> earlier;
    if (row == 0 && m_has_earlier)
        earlier = load_earlier_row(f);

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
    float gap = part == 0 ? transcript::item_gap(messages, index) : 0;
    return item.line_height(1.55f).pt(ui::px(gap)).child(column.take()).take();
}

}
