// The memory panel: a modal dialog with the search field, the standing rules and the hits on
// the left, the picked entry whole on the right with its two-step forget, and the status line.

#include <app/memory/memory.hpp>
#include <app/memory/text.hpp>

#include <app/frame/frame.hpp>
#include <app/frame/layers.hpp>
#include <app/markdown/blocks.hpp>
#include <app/markdown/renderer.hpp>
#include <app/model/clock.hpp>
#include <app/model/text.hpp>
#include <app/widgets/style.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/text_element.hpp>

#include <span>
#include <utility>

namespace memory {

using memory_view::Selected;
using views::control;
using views::Frame;

namespace {

    // Passed by the rows, the forget buttons and the close button alike, so this value does not
    // rank one control of the panel above another.
    constexpr std::uint32_t memory_order = 400;

    // A panel action, then publish.
    views::Handler act(std::function<void(Services&)> fn)
    {
        // Publishing comes after fn, so what goes out already holds the change. The handler
        // outlives the function that builds it: callers capture the Memory room by reference, so
        // it must outlive the elements, and take picks and texts by value.
        return [fn = std::move(fn)](Services& s, ui::Window& w, RootCx& cx) {
            fn(s);
            s.publish(w, cx);
        };
    }

    // Shared by the close button and Escape in the search field. Once the panel is closed render
    // draws nothing, so focus is handed back to the handle of Services and does not stay with a
    // field that is no longer drawn. It publishes itself and must not be wrapped in act, which
    // would publish twice.
    void close_from_inside(Memory& memory, Services& s, ui::Window& w, RootCx& cx)
    {
        memory.close(s, w);
        w.focus(s.focus_handle());
        s.publish(w, cx);
    }

    // Sets neither text size nor text colour, so each caller adds its own or takes them from the
    // surrounding box.
    ui::Div pill(std::string id, theme::Theme const& t)
    {
        return ui::div()
            .id(std::move(id))
            .px_(ui::px(14))
            .py(ui::px(6))
            .rounded(8)
            .bg(t.hover)
            .hover_bg(t.border_strong)
            .cursor(ui::CursorStyle::PointingHand);
    }

    ui::AnyElement note(Frame& f, std::string text, ui::Hsla color)
    {
        return ui::div()
            .px_(ui::px(12))
            .py(ui::px(8))
            .text_size(f.sz(13))
            .text_color(color)
            .child(ui::text(std::move(text)))
            .take();
    }

    ui::AnyElement section_label(Frame& f, std::string text)
    {
        return style::caption(f.t, 12.5f, style::Tone::faint)
            .pt(ui::px(12))
            .px_(ui::px(12))
            .pb(ui::px(4))
            .truncate()
            .child(ui::text(std::move(text)))
            .take();
    }

    ui::AnyElement memory_row(Frame& f, Memory& memory, memory_view::SelectedKind kind, std::size_t i,
        std::string const& text, bool selected)
    {
        auto const& t = f.t;
        // The kind is part of the id because rules and hits both count from 0: "memory-rule-0" and
        // "memory-hit-0" can be on screen together.
        auto id = std::string(kind == memory_view::SelectedKind::hit ? "memory-hit-" : "memory-rule-")
            + std::to_string(i);
        auto heading = heading_of(text);
        // The border is one pixel wide in both states and only its colour changes, so selecting a
        // row does not shift its text. The zero minimum width lets a long heading shrink and be
        // truncated.
        auto row = ui::div()
                       .id(id)
                       .flex_row()
                       .items_center()
                       .h(ui::px(38))
                       .px_(ui::px(12))
                       .rounded(8)
                       .border(1)
                       .border_color(selected ? t.accent : ui::transparent())
                       .hover_bg(t.hover)
                       .cursor(ui::CursorStyle::PointingHand)
                       .text_size(f.sz(14))
                       .child(ui::div().flex_1().min_w(ui::px(0)).truncate().child(ui::text(heading)));
        if (selected)
            row.bg(t.hover);
        // The action carries only kind and index, not the text. The lists may have changed when
        // the pick is drawn, which is why detail checks the index again.
        return control(std::move(row), f, id, "button", heading, memory_order,
            act([&memory, pick = Selected { kind, i }](Services& s) { memory.select(s, pick); }));
    }

    // Draws one of three stages for the picked text: the Forget button, a waiting note during the
    // dry run, or the preview with its buttons. The stage comes from the room's forget flow, so
    // nothing is remembered here between frames.
    ui::AnyElement forget_area(Frame& f, Memory& memory, std::string const& text)
    {
        auto const& t = f.t;
        auto const& flow = memory.state().forget;
        // A flow begun for another text does not belong to this entry, so the button is offered
        // again. The handler copies text because the reference points to a local of detail that is
        // gone by the time of the press.
        if (!flow || flow->text != text)
            return control(pill("memory-forget", t).text_size(f.sz(13)).child("Forget"), f, "memory-forget",
                "button", "Forget this memory", memory_order,
                act([&memory, text](Services& s) { memory.start_forget(s, text); }));
        // No preview means the dry run has not answered yet. An empty one means that it answered
        // without a match, which goes on to the box below.
        if (!flow->preview)
            return note(f, "Checking what would be forgotten…", t.text_muted);
        auto const& preview = *flow->preview;
        auto n = preview.size();
        auto box = style::card(t, 10, style::Edge::strong)
                       .flex_col()
                       .gap(ui::px(4))
                       .p(ui::px(12))
                       .text_size(f.sz(13));
        box.child(ui::div().text_color(n == 0 ? t.text_muted : t.text).child(ui::text(removes_line(n))));
        // Shows at most eight texts so that a large match does not fill the panel; with 11
        // matches, eight lines are followed by "and 3 more".
        for (std::size_t i = 0; i < n && i < 8; ++i)
            box.child(ui::div().truncate().text_color(t.text_muted).child(ui::text("• " + preview[i])));
        if (n > 8)
            box.child(
                ui::div().text_color(t.text_faint).child(ui::text("and " + std::to_string(n - 8) + " more")));
        auto buttons = ui::div().flex_row().gap(ui::px(8)).mt(ui::px(6));
        // With nothing to forget there is no confirm button, and Cancel is the only way on.
        if (n > 0) {
            // This label keeps naming the action for the control while the visible text changes to
            // "Forgetting…" during the request.
            auto label = confirm_label(n);
            buttons.child(control(pill("memory-forget-confirm", t)
                                      .text_color(t.danger)
                                      .child(ui::text(flow->busy ? "Forgetting…" : label)),
                f, "memory-forget-confirm", "button", label, memory_order,
                act([&memory](Services& s) { memory.confirm_forget(s); })));
        }
        // Cancel is offered for an empty preview too, since the box stays as long as the flow
        // names this text.
        buttons.child(control(pill("memory-forget-cancel", t).child("Cancel"), f, "memory-forget-cancel",
            "button", "Cancel", memory_order, act([&memory](Services& s) { memory.cancel_forget(s); })));
        box.child(std::move(buttons));
        return box.take();
    }

    // Turns the selection, which is only a kind and a position, into a text and a label, then
    // draws heading, label, forget area and body from them.
    ui::AnyElement detail(
        Frame& f, Memory& memory, memory_view::MemoryDialog const& m, std::span<std::string const> rules)
    {
        auto const& t = f.t;
        auto col = ui::div()
                       .id("memory-detail")
                       .flex_col()
                       .flex_1()
                       .min_w(ui::px(0))
                       .overflow_y_scroll()
                       .gap(ui::px(12));
        // Stays empty when nothing is picked and also when the index lies past the end of its
        // list, for example hit 4 after a search that left three hits. Both cases end in the hint
        // below.
        std::optional<std::string> text;
        std::string label;
        bool hit = false;
        if (m.selected) {
            if (m.selected->kind == memory_view::SelectedKind::rule && m.selected->index < rules.size()) {
                text = rules[m.selected->index];
                label = "Standing rule · brought to every prompt";
            } else if (m.selected->kind == memory_view::SelectedKind::hit
                && m.selected->index < m.hits.size()) {
                auto const& h = m.hits[m.selected->index];
                text = h.text;
                // The clock is read at each drawing, so the age in the label is as of this frame.
                label = hit_label(h.text, h.occurred_at, model::now_ms());
                hit = true;
            }
        }
        if (!text)
            return col.child(ui::div().text_color(t.text_muted).child("Pick a memory to see it whole."))
                .take();
        col.child(ui::div().text_size(f.sz(17)).font_weight(500).line_height(1.4f).child(
            ui::text(heading_of(*text))));
        col.child(style::caption(t, 13).child(ui::text(label)));
        // Only hits can be forgotten from here; a standing rule is shown without the forget area.
        // The whole text is passed, time prefix included, because the flow is matched by the exact
        // string.
        if (hit)
            col.child(forget_area(f, memory, *text));
        // The body leaves out the bracketed time, as heading_of does for the heading. Brackets
        // that do not hold a readable time stay in the text.
        auto prefix = split_time_prefix(*text);
        auto body_text = std::string(prefix ? prefix->rest : std::string_view(*text));
        markdown::Renderer md("memory-body", t, std::make_shared<markdown::Handlers const>());
        md.text_color(t.text);
        auto blocks = markdown::parse(body_text);
        col.child(
            ui::div().p(ui::px(20)).rounded(12).bg(t.warm_bg).text_size(f.sz(14)).child(md.blocks(blocks)));
        return col.take();
    }

    ui::AnyElement header(Frame& f, Memory& memory)
    {
        auto const& t = f.t;
        // The close handler further down goes to control directly, not through act, because
        // closing needs the window to move the focus.
        auto close = controls::icon_button_sized("memory-close", t, 28)
                         .rounded(7)
                         .child(icons::icon(icons::Icon::X, t.text_muted, 16));
        return ui::div()
            .flex_row()
            .items_start()
            .justify_between()
            .pt(ui::px(20))
            .px_(ui::px(24))
            .pb(ui::px(14))
            .child(ui::div()
                       .flex_col()
                       .child(ui::div().text_size(f.sz(20)).font_weight(600).child("Memory"))
                       .child(style::caption(t, 13.5f).child(
                           "What velquin remembers across sessions, brought in when "
                           "it bears on a request.")))
            .child(views::control(std::move(close), f, "memory-close", "button", "Close", memory_order,
                [&memory](Services& s, ui::Window& w, RootCx& c) { close_from_inside(memory, s, w, c); }))
            .take();
    }

    ui::AnyElement search_box(Frame& f, Editing const& search)
    {
        auto const& t = f.t;
        // The box is rebuilt at each frame, but the field inside is a lasting entity held by
        // Editing, so typed text survives. The card draws the outline because search_field makes
        // the field frameless.
        return style::card(t, 8, style::Edge::strong)
            .flex_row()
            .flex_none()
            .items_center()
            .gap(ui::px(8))
            .h(ui::px(34))
            .mb(ui::px(6))
            .px_(ui::px(10))
            .bg(t.bg)
            .child(icons::icon(icons::Icon::Search, t.text_faint, 14))
            .child(ui::div().flex_1().min_w(ui::px(0)).text_size(f.sz(14)).child(
                ui::ViewElement(ui::view(search.field))))
            .take();
    }

    // The standing rules, then the hits of the search (or why there are none).
    ui::AnyElement memory_list(
        Frame& f, Memory& memory, memory_view::MemoryDialog const& m, std::span<std::string const> rules)
    {
        using memory_view::SelectedKind;
        // The zero minimum height lets the list become shorter than its rows and scroll, where it
        // would otherwise push past the bottom of the column.
        auto list = ui::div().id("memory-list").flex_col().flex_1().min_h(ui::px(0)).overflow_y_scroll();
        if (!rules.empty()) {
            list.child(section_label(f, "Standing rules"));
            // The position in rules is what a pick stores, so detail must be given the same list
            // in the same order; body hands one span to both.
            for (std::size_t i = 0; i < rules.size(); ++i)
                list.child(memory_row(f, memory, SelectedKind::rule, i, rules[i],
                    m.selected == Selected { SelectedKind::rule, i }));
        }
        // The query is quoted only after a search the user typed. An emptied field searches with
        // the session's own query and searched as false, and then the general heading is used.
        list.child(section_label(
            f, m.searched ? "Matches for “" + m.query + "”" : std::string("Related to this session")));
        // Hits of an earlier search stay visible while a new one loads. With an error and no hits,
        // both notes are passed over and the loop draws nothing, since dialog already shows the
        // error above.
        if (!m.loading && m.hits.empty() && !m.error)
            list.child(note(f, "Nothing in memory matches.", f.t.text_faint));
        else if (m.loading && m.hits.empty())
            list.child(note(f, "Searching…", f.t.text_faint));
        else
            for (std::size_t i = 0; i < m.hits.size(); ++i)
                list.child(memory_row(f, memory, SelectedKind::hit, i, m.hits[i].text,
                    m.selected == Selected { SelectedKind::hit, i }));
        return list.take();
    }

    ui::AnyElement body(Frame& f, Memory& memory, Editing const& search, memory_view::MemoryDialog const& m,
        std::span<std::string const> rules)
    {
        auto searched = search_box(f, search);
        auto list = memory_list(f, memory, m, rules);
        // The left column is fixed at 320 pixels and the detail takes what is left: of the card's
        // 900, 48 go to padding, 40 to gaps and 1 to the divider, which leaves about 491.
        return ui::div()
            .flex_row()
            .flex_1()
            .min_h(ui::px(0))
            .gap(ui::px(20))
            .px_(ui::px(24))
            .pb(ui::px(14))
            .child(ui::div()
                       .flex_col()
                       .flex_none()
                       .w(ui::px(320))
                       .h_full()
                       .child(std::move(searched))
                       .child(std::move(list)))
            .child(ui::div().w(ui::px(1)).h_full().bg(f.t.border))
            .child(detail(f, memory, m, rules))
            .take();
    }

    // The dialog's card: header, the error if any, the body and the status line. A press inside
    // stops here and never reaches the backdrop.
    ui::AnyElement dialog(Frame& f, Memory& memory, Editing const& search, memory_view::MemoryDialog const& m,
        std::span<std::string const> rules, std::string status)
    {
        auto const& t = f.t;
        auto card = style::card(t, 14)
                        .id("memory")
                        .key_context("Memory")
                        .flex_col()
                        .w(ui::px(900))
                        .h(ui::px(600))
                        .mt(ui::px(60))
                        .bg(t.surface)
                        .shadow(controls::large_shadow())
                        .overflow_hidden()
                        .occlude()
                        .child(header(f, memory));
        card.on_mouse_down(ui::MouseButton::Left,
            [](ui::MouseDownEvent const&, ui::Window&, ui::App& app) { app.stop_propagation(); });
        // The card's height is fixed, so the error row takes its space from the body, which can
        // shrink because its minimum height is zero.
        if (m.error)
            card.child(style::error_row(t, 12.5f).px_(ui::px(24)).pb(ui::px(8)).child(ui::text(*m.error)));
        card.child(body(f, memory, search, m, rules));
        card.child(style::caption(t, 12.5f)
                       .border_t(1)
                       .border_color(t.border)
                       .py(ui::px(12))
                       .px_(ui::px(24))
                       .child(ui::text(std::move(status))));
        return card.take();
    }

}

// The search field, made on the first frame the panel is open: Enter searches (an empty query
// goes back to the session's own), Escape closes the panel.
Editing Memory::search_field(Frame& f)
{
    // The field is an entity of the app and not a plain element, so its text and focus handle last
    // from frame to frame.
    auto& app = f.cx.app();
    auto field = app.new_entity<text_field::TextField>([](text_field::TextField::Cx& fcx) {
        auto tf = text_field::TextField::new_(fcx, {});
        tf.placeholder = "Search memory";
        tf.frameless = true;
        return tf;
    });
    Editing edit { {}, field, {} };
    // The subscription is stored beside the field in Editing, so the two are kept and dropped
    // together. The handler captures this, so the room must stay at the same address while the
    // subscription lives.
    edit.subscriptions.push_back(app.subscribe<text_field::TextField, text_field::TextFieldEvent>(field,
        [this, link = f.link](
            ui::Entity<text_field::TextField>&, text_field::TextFieldEvent const& e, ui::App& app) {
            // Publishing and moving the focus both need a window; without one the event is
            // dropped.
            auto* w = app.window();
            if (!w)
                return;
            (void)link.update(app, [&](Services& s, RootCx& rcx) {
                if (auto const* submit = std::get_if<text_field::TextFieldEvent::Submit>(&e.value)) {
                    // Trimmed first, so a query of blanks counts as empty and goes back to the
                    // session's own.
                    auto query = std::string(model::trim(submit->text));
                    if (query.empty())
                        search(s, session_query(s), false);
                    else
                        search(s, std::move(query), true);
                    // Only the submit branch publishes here, because close_from_inside does so
                    // itself.
                    s.publish(*w, rcx);
                } else if (std::holds_alternative<text_field::TextFieldEvent::Cancel>(e.value)) {
                    close_from_inside(*this, s, *w, rcx);
                }
            });
        }));
    return edit;
}

std::optional<ui::AnyElement> Memory::render(Frame& f, Overview const& overview)
{
    auto& m = m_state;
    if (!m.open)
        return std::nullopt;
    // Made when there is none yet and reused on later frames; making it at each frame would lose
    // the typed text and add a subscription each time.
    if (!m_search)
        m_search = search_field(f);
    // The exchange clears the request as it reads it, so focus is taken once and not pulled back
    // at each frame. It must follow the creation above, which supplies the focus handle.
    if (std::exchange(m.focus_search, false))
        f.window.focus(m_search->field.read(f.cx.app()).focus_handle);

    // The list and the detail are drawn from this one copy, so they agree on hits and selection.
    // The copy is taken after the focus request was cleared. forget_area reads its flow from the
    // room itself.
    auto const snapshot = m;
    auto backdrop = ui::div()
                        .id("memory-backdrop")
                        .absolute()
                        .inset(ui::px(0))
                        .flex_col()
                        .items_center()
                        .bg(ui::hsla(0, 0, 0, 0.35f))
                        .occlude()
                        .child(dialog(f, *this, *m_search, snapshot, overview.rules, overview.status));
    // A press outside the card closes through the CloseMemory command, not through
    // close_from_inside, which serves the controls within the panel.
    backdrop.on_mouse_down(
        ui::MouseButton::Left, views::on_outside(f.link, views::command(model::Command::CloseMemory {})));
    return ui::deferred(std::move(backdrop), views::overlay_priority).window_fixed();
}

}
