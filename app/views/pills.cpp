// The composer placed in the conversation's column with its toolbar: the pills for the session's
// agent, model and permission mode, the popovers they open (agent picker, model picker, mode menu)
// and the rows of those menus, and the context ring.

#include <app/frame/state.hpp>
#include <app/model/viewmodel.hpp>
#include <app/views/regions.hpp>

#include <app/core/actions.hpp>
#include <app/model/choices.hpp>
#include <app/model/text.hpp>
#include <app/widgets/text_field.hpp>

namespace views {

namespace {

    using Mode = qvx_api::PermissionMode;

    // The popover's header line.
    ui::AnyElement header(Frame& f, std::string text)
    {
        return ui::div()
            .flex_none()
            .px_(ui::px(10))
            .py(ui::px(4))
            .text_size(f.sz(13))
            .text_color(f.t.text_muted)
            .child(std::move(text))
            .take();
    }

    // A popover 36 above the bottom of its pill's box, at the box's left; drawn after the whole
    // tree (deferred where it is placed), so that it stays whole over the column's edge and a side
    // pane beside it.
    ui::Div popover(Frame& f, std::string id, float width, std::string pill, Handler close)
    {
        // The offsets count from the nearest positioned ancestor, so each pill function wraps its
        // pill and popover in one relative() box; without it the panel would hang from some outer
        // element. occlude() keeps the mouse from reaching what lies beneath the panel. The pill
        // argument must be the same id the pill was built with, as it is handed on together with
        // the close handler for presses outside.
        return std::move(controls::popover_panel(std::move(id), f.t)
                             .absolute()
                             .bottom(ui::px(36))
                             .left(ui::px(0))
                             .w(ui::px(width))
                             .p(ui::px(6))
                             .occlude()
                             .on_mouse_down_out(on_outside_of(f.link, std::move(pill), std::move(close))));
    }

    // Has the signature of a Handler, so that the popover can take it as its close handler while
    // the pill's click and the dismiss key call it directly. It changes the composer's state and
    // asks for a redraw but doesn't publish; the click and the key do that themselves right after.
    void close_agent_picker(Rooms& root, ui::Window&, RootCx& cx)
    {
        (void)root.composer.close_agent_picker(root);
        cx.notify();
    }

    // The model picker's counterpart of close_agent_picker, with the same split: closing and
    // redrawing here, publishing left to the pill's click handler.
    void close_model_picker(Rooms& root, ui::Window&, RootCx& cx)
    {
        (void)root.composer.close_model_picker(root);
        cx.notify();
    }

    // The models the query finds: the name, provider or id contains it, compared in lower case.
    std::vector<model::ModelInfo const*> matching(Rooms const& r, std::string_view query)
    {
        // The query is trimmed before the test for emptiness, so a query of blanks alone lists all
        // models, just as an empty one does. Blanks inside the query stay and must match.
        auto q = model::lower(model::trim(query));
        std::vector<model::ModelInfo const*> out;
        for (auto const& m : r.choices().settings().models)
            if (q.empty() || model::lower(m.name).find(q) != std::string::npos
                || model::lower(m.provider).find(q) != std::string::npos
                || model::lower(m.id).find(q) != std::string::npos)
                out.push_back(&m);
        // The pointers lead into the settings' own list of models, in that list's order. They hold
        // only as long as that list is left unchanged, so use them within the same draw and don't
        // store them.
        return out;
    }

    // The models that match the query under their providers' names, the chosen one checked.
    ui::AnyElement model_list(Frame& f, std::string const& query)
    {
        auto& r = f.rooms;
        auto list = ui::div().id("model-picker-list").flex_col().max_h(ui::px(300)).overflow_y_scroll();
        auto found = matching(r, query);
        auto chosen = r.model().active_model();
        // The provider of the heading placed last, or null before the first row. It points at the
        // string inside a model of the settings, which outlives this loop.
        std::string const* provider = nullptr;
        for (auto const* m : found) {
            // A heading is placed wherever the provider differs from the one before, with no
            // sorting or grouping. Models in the order A, A, B, A get the headings A, B, A, so one
            // heading per provider needs the settings to keep each provider's models together.
            if (!provider || *provider != m->provider) {
                provider = &m->provider;
                list.child(ui::div()
                               .flex_none()
                               .px_(ui::px(10))
                               .pt(ui::px(6))
                               .pb(ui::px(2))
                               .text_size(f.sz(12))
                               .text_color(f.t.text_faint)
                               .child(m->provider));
            }
            // With no active model the test is false for each row, and no row gets a check.
            bool selected = chosen && *chosen == m->id;
            // The name's cell needs a minimum width of zero: a flex item otherwise refuses to
            // shrink below its content, and a long name would push the check out instead of being
            // truncated.
            auto row = controls::menu_row("model-" + m->id, selected, f.t)
                           .child(ui::div().flex_1().min_w(ui::px(0)).truncate().text_color(f.t.text).child(
                               m->name));
            if (selected)
                row.child(icons::icon(icons::Icon::Check, f.t.text, 16));
            row.on_click(on_click(f.link, command(model::Command::SetModel { m->id })));
            list.child(row.take());
        }
        if (found.empty())
            list.child(ui::div()
                           .px_(ui::px(10))
                           .py(ui::px(8))
                           .text_size(f.sz(13.5f))
                           .text_color(f.t.text_muted)
                           .child("No models match."));
        return list.take();
    }

    // May be called only while the model search exists, since the search is dereferenced without a
    // test; model_pill checks that before it places the popover.
    ui::AnyElement model_picker(Frame& f)
    {
        auto& r = f.rooms;
        auto const& query = r.composer.model_search()->field;
        // The text is read from the field anew at each draw, so the list follows the typing
        // without a stored result that could go stale.
        auto list = model_list(f, query.read(f.cx).text());
        auto search = ui::div()
                          .flex_row()
                          .flex_none()
                          .items_center()
                          .gap(ui::px(8))
                          .h(ui::px(30))
                          .mx(ui::px(4))
                          .mb(ui::px(4))
                          .px_(ui::px(8))
                          .rounded(7)
                          .bg(f.t.hover)
                          .text_size(f.sz(13.5f))
                          .child(icons::icon(icons::Icon::Search, f.t.text_faint, 13))
                          .child(ui::div().flex_1().min_w(ui::px(0)).child(ui::ViewElement(ui::view(query))));
        auto connect = controls::menu_row("model-picker-connect", false, f.t)
                           .text_color(f.t.text_muted)
                           .child(icons::icon(icons::Icon::Plus, f.t.text_muted, 15))
                           .child("Connect provider…")
                           .on_click(on_click(f.link, command(model::Command::OpenProviders {})));
        // The search row and the connect row are siblings of the list and not children of it, so
        // they stay in view while the list scrolls within its 300 pixels.
        return popover(f, "model-picker", 280, "model-pill", close_model_picker)
            .child(header(f, "Model · this session"))
            .child(search.take())
            .child(std::move(list))
            .child(ui::div().h(ui::px(1)).mx(ui::px(10)).my(ui::px(4)).flex_none().bg(f.t.border_strong))
            .child(labelled(std::move(connect), f, "model-picker-connect", "button", "Connect provider…"))
            .take();
    }

    ui::AnyElement agent_picker(Frame& f)
    {
        auto& r = f.rooms;
        auto const& agents = r.choices().settings().agents;
        // The composer's highlight is an index into the agents. Without one, the first row is
        // drawn highlighted.
        std::size_t highlighted = r.composer.agent_highlight().value_or(0);
        auto list = ui::div().id("agent-picker-list").flex_col().max_h(ui::px(320)).overflow_y_scroll();
        for (std::size_t i = 0; i < agents.size(); ++i)
            list.child(agent_picker_row(f, i, agents[i], highlighted));
        // The key handlers run after this draw is over, so they capture a copy of the link and
        // reach the rooms through it. They must not capture the frame or the references taken from
        // it.
        auto self = f.link;
        // Makes the handler for one direction: step(false) serves AgentUp and step(true)
        // AgentDown. The handler takes its action as auto, so one body fits both action types.
        auto step = [self](bool down) {
            return [self, down](auto const&, ui::Window&, ui::App& app) {
                (void)update_rooms(self, app, [&](Rooms& root, RootCx& cx) {
                    // Counted at the key press and not at the draw, because the list may have
                    // changed in between.
                    std::size_t n = root.choices().settings().agents.size();
                    // A key that arrives after the picker has closed must not bring a highlight
                    // back, as its presence is what marks the picker as open. An empty list leaves
                    // nothing to step through.
                    if (!root.composer.agent_highlight() || n == 0)
                        return;
                    root.composer.step_agent_highlight(n, down);
                    cx.notify();
                });
            };
        };
        // The panel tracks the picker's focus handle and names a key context, so the actions below
        // reach it while the focus is inside it.
        return popover(f, "agent-picker", 300, "agent-pill", close_agent_picker)
            .track_focus(r.composer.agent_picker_focus())
            .key_context("AgentPicker")
            .on_action<actions::AgentUp>(step(false))
            .on_action<actions::AgentDown>(step(true))
            .on_action<actions::AgentConfirm>([self](
                                                  actions::AgentConfirm const&, ui::Window& w, ui::App& app) {
                (void)update_rooms(self, app, [&](Rooms& root, RootCx& cx) {
                    auto const& agents = root.choices().settings().agents;
                    std::size_t i = root.composer.agent_highlight().value_or(0);
                    // The highlight may lie past the end if the list has shrunk since it was set.
                    // With no agents the index is 0 and the size 0, so nothing is dispatched.
                    if (i < agents.size())
                        root.dispatch(model::Command::SetAgent { agents[i].name }, Feedback::silent(), w, cx);
                });
            })
            .on_action<actions::AgentDismiss>(
                [self](actions::AgentDismiss const&, ui::Window& w, ui::App& app) {
                    (void)update_rooms(self, app, [&](Rooms& root, RootCx& cx) {
                        close_agent_picker(root, w, cx);
                        root.publish(w, cx);
                    });
                })
            .child(header(f, "Agent · this session"))
            .child(list.take())
            .take();
    }

    ui::AnyElement mode_menu(Frame& f)
    {
        // This menu's open state lies with the overlays, unlike the two pickers, whose state lies
        // in the composer. Closing it therefore needs only the overlays and a redraw, without a
        // publish.
        auto panel = popover(f, "mode-menu", 384, "mode-pill", [](Rooms& root, ui::Window&, RootCx& cx) {
            root.overlays().close_popover(Popover::mode_menu);
            cx.notify();
        });
        panel.gap(ui::px(1)).child(header(f, "Permissions · this session"));
        auto menu = model::menu_modes();
        for (std::size_t i = 0; i < menu.size(); ++i)
            panel.child(mode_menu_row(f, menu[i], i + 1));
        return panel.take();
    }

}

ui::AnyElement agent_pill(Frame& f)
{
    auto& r = f.rooms;
    auto agent = r.model().active_agent();
    // The presence of the highlight is the open flag, not its value: a highlight of 0 is an open
    // picker with its first row marked.
    bool open = r.composer.agent_highlight().has_value();
    bool plan = agent == "plan";
    auto pill = controls::composer_pill("agent-pill", open, f.t);
    ui::Hsla icon_color = f.t.text;
    // The accent colours show the plan agent on a closed pill only. While the picker is open the
    // pill keeps the look composer_pill gives it, though the icon below still tells plan from
    // other agents.
    if (!open && plan) {
        pill.bg(f.t.accent_soft).text_color(f.t.accent);
        icon_color = f.t.accent;
    }
    pill.child(icons::icon(plan ? icons::Icon::ListTree : icons::Icon::Sparkles, icon_color, 15))
        .child(ui::div().max_w(ui::px(140)).min_w(ui::px(0)).truncate().child(agent))
        .child(icons::icon(icons::Icon::ChevronDown, f.t.text_muted, 12));
    auto box = ui::div().relative().child(control(std::move(pill), f, "agent-pill", "button",
        "Agent: " + agent, 600, [](Rooms& root, ui::Window& w, RootCx& cx) {
            // The state is read again at the click instead of using the value from the draw, so
            // the pill acts on what is open at that moment.
            if (root.composer.agent_highlight()) {
                close_agent_picker(root, w, cx);
                root.publish(w, cx);
                return;
            }
            root.dispatch(model::Command::OpenAgentPicker {}, Feedback::silent(), w, cx);
        }));
    if (open)
        box.child(ui::deferred(agent_picker(f), 1));
    return box.take();
}

ui::AnyElement model_pill(Frame& f)
{
    auto& r = f.rooms;
    // Dereferences the active model without a test, so call this only when there is one; toolbar
    // checks it first.
    auto name = r.model().model_name(*r.model().active_model());
    bool open = r.composer.model_search().has_value();
    auto pill = controls::composer_pill("model-pill", open, f.t)
                    .flex_shrink()
                    .min_w(ui::px(0))
                    .child(ui::div().max_w(ui::px(220)).min_w(ui::px(0)).truncate().child(name));
    // The box, the pill and the name all have a minimum width of zero. If one of them lacked it,
    // shrinking would stop there and the name would not truncate in a narrow column.
    auto box = ui::div().relative().min_w(ui::px(0)).child(control(std::move(pill), f, "model-pill", "button",
        "Model: " + name, 600, [](Rooms& root, ui::Window& w, RootCx& cx) {
            if (root.composer.model_search()) {
                close_model_picker(root, w, cx);
                root.publish(w, cx);
                return;
            }
            root.dispatch(model::Command::OpenModelPicker {}, Feedback::silent(), w, cx);
        }));
    if (open)
        box.child(ui::deferred(model_picker(f), 1));
    return box.take();
}

ui::AnyElement mode_pill(Frame& f)
{
    auto& r = f.rooms;
    auto const& text = model::mode_row(r.model().active_mode());
    bool bypass = text.mode == Mode::bypass_permissions;
    bool open = r.overlays().popover_is(Popover::mode_menu);
    auto pill = controls::composer_pill("mode-pill", open, f.t);
    if (bypass)
        pill.text_color(f.t.danger).hover_bg(f.t.danger_bg);
    pill.child(std::string(text.label));
    auto box = ui::div().relative().child(control(std::move(pill), f, "mode-pill", "button",
        "Permission mode: " + std::string(text.label), 600, [](Rooms& root, ui::Window&, RootCx& cx) {
            root.overlays().toggle_popover(Popover::mode_menu);
            cx.notify();
        }));
    if (open)
        box.child(ui::deferred(mode_menu(f), 1));
    return box.take();
}

ui::Div agent_picker_row(Frame& f, std::size_t index, model::AgentInfo const& agent, std::size_t highlighted)
{
    // Two marks that can sit on different rows: the check follows the session's agent, compared by
    // name, while the row's highlight follows the index the arrow keys move.
    bool current = agent.name == f.rooms.model().active_agent();
    auto row = controls::menu_row("agent-" + agent.name, index == highlighted, f.t);
    row.py(ui::px(5));
    auto text = ui::div().flex_col().flex_1().min_w(ui::px(0)).child(ui::div().truncate().child(agent.name));
    if (!agent.description.empty())
        text.child(
            ui::div().truncate().text_size(f.sz(13)).text_color(f.t.text_muted).child(agent.description));
    row.child(text.take());
    if (current)
        row.child(icons::icon(icons::Icon::Check, f.t.text, 16));
    row.on_click(on_click(f.link, command(model::Command::SetAgent { agent.name })));
    return row;
}

ui::Div mode_menu_row(Frame& f, Mode mode, std::size_t position)
{
    auto const& text = model::mode_row(mode);
    bool current = f.rooms.model().active_mode() == mode;
    // Hue 0, saturation 0, lightness 1, alpha 1: opaque white.
    auto white = ui::Hsla { 0, 0, 1, 1 };
    // The current row's fill: the theme has no colour of its own for it, so the selection blue.
    auto info = f.t.selection;
    // Passed as not selected even for the current mode, whose look is set below.
    auto row = controls::menu_row("mode-" + std::string(mode.spelling()), false, f.t);
    row.items_start().py(ui::px(7)).rounded(8);
    // The hover fill repeats the row's own, so that pointing at the current row doesn't put
    // another colour behind its white text.
    if (current)
        row.bg(info).border(1).border_color(white.opacity(0.18f)).hover_bg(info);
    row.child(ui::div()
                  .flex_col()
                  .gap(ui::px(2))
                  .flex_1()
                  .min_w(ui::px(0))
                  .child(ui::div().text_color(current ? white : f.t.text).child(std::string(text.label)))
                  .child(ui::div()
                             .text_size(f.sz(13.5f))
                             .line_height(ui::px(19))
                             .text_color(current ? white.opacity(0.92f) : f.t.text_muted)
                             .child(std::string(text.description))));
    // The check takes the place of the number, and at size 17 it fills the same width as the
    // number's cell, so the texts of all rows wrap alike. The numbering doesn't close up: if the
    // second row is current, the rows read 1, check, 3.
    if (current)
        row.child(ui::div().flex_none().mt(ui::px(1)).child(icons::icon(icons::Icon::Check, white, 17)));
    else
        row.child(ui::div()
                      .w(ui::px(17))
                      .flex_none()
                      .text_right()
                      .text_size(f.sz(13.5f))
                      .text_color(f.t.text_muted)
                      .child(std::to_string(position)));
    row.on_click(on_click(f.link, command(model::Command::SetPermissionMode { mode })));
    return row;
}

namespace {

    // The agent, model and mode pills, and the context ring.
    ui::AnyElement toolbar(Frame& f)
    {
        auto const& m = f.rooms.model();
        // The pills give way in a narrow column (the names truncate); the ring keeps its place.
        auto pills = ui::div().flex_row().flex_shrink().min_w(ui::px(0)).items_center().gap(ui::px(4));
        if (!m.settings().agents.empty() && m.active_session_id())
            pills.child(agent_pill(f));
        // This test is a precondition of model_pill and not just a matter of looks.
        if (m.active_model())
            pills.child(model_pill(f));
        pills.child(mode_pill(f));
        return ui::div()
            .id("composer-toolbar")
            .flex_row()
            .items_center()
            .justify_between()
            .gap(ui::rems(0.5f))
            .h(ui::px(40))
            .px_(ui::px(8))
            .child(pills.take())
            .child(context_ring(f))
            .take();
    }

}

ui::AnyElement composer(Frame& f)
{
    // Both builders hold the frame by reference, so they may be called only while this frame lives
    // and must not be kept beyond the draw.
    return f.rooms.composer.render(f, { [&f] { return toolbar(f); }, [&f] { return background_pill(f); } });
}

}
