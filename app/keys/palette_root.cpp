// The palette's opening, closing and running, its query field, and the focus it takes and gives
// back; the catalogue and matching are in palette.cpp and app/model/palette.cpp.

#include <app/core/reply.hpp>
#include <app/keys/overlay.hpp>
#include <app/shell/root.hpp>

#include <app/widgets/text_field.hpp>

#include <ui/window.hpp>

namespace {

constexpr auto palette_slot = static_cast<std::size_t>(Overlay::palette);

// Turns what the query field reports into palette work: a change ranks the entries again, a submit
// runs the selected item, and the remaining event closes the palette. Without a window nothing
// happens.
void on_query_event(RootRef const& weak, text_field::TextFieldEvent const& event, ui::App& app)
{
    auto* window = app.window();
    if (!window)
        return;
    (void)weak.update(app, [&](Root& r, RootCx& cx) {
        std::visit(
            [&](auto const& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, text_field::TextFieldEvent::Changed>) {
                    // The entries are built from the model again on each change, so the new text
                    // is matched against its present state.
                    r.model.palette.refresh(palette::entries(r.model), e.text);
                    r.publish(*window, cx);
                } else if constexpr (std::is_same_v<E, text_field::TextFieldEvent::Submit>) {
                    auto const& p = r.model.palette;
                    // The id is copied out, because running an item closes the palette and that
                    // clears the items. A selection past the end, as with an empty list, gives an
                    // empty id.
                    std::string id = p.selected < p.items.size() ? p.items[p.selected].id : std::string();
                    r.dispatch(
                        model::Command::RunPaletteItem { std::move(id) }, Feedback::silent(), *window, cx);
                } else {
                    r.dispatch(model::Command::ClosePalette {}, Feedback::silent(), *window, cx);
                }
            },
            event.value);
    });
}

}

// Fills the list from the model and makes sure a query field exists. If one is already there, it
// stays with its subscription, so events are not delivered twice.
void Root::open_palette(ui::Window&, RootCx& cx)
{
    model.palette.open_with(palette::entries(model));
    if (!palette_field) {
        auto field = cx.app().new_entity<text_field::TextField>([](text_field::TextField::Cx& fcx) {
            auto f = text_field::TextField::new_(fcx, {});
            f.placeholder = "Search sessions and actions\u2026";
            f.frameless = true;
            return f;
        });
        Editing edit { {}, field, {} };
        // The subscription is stored beside the field, so resetting palette_field drops both. The
        // callback holds the root weakly, because the root owns this subscription.
        edit.subscriptions.push_back(
            cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(field,
                [weak = cx.weak_entity()](ui::Entity<text_field::TextField>&,
                    text_field::TextFieldEvent const& e, ui::App& app) { on_query_event(weak, e, app); }));
        palette_field = std::move(edit);
    }
    // The focus is only requested here; palette_frame_start serves the request at the start of a
    // frame.
    focus_requests[palette_slot] = FocusRequest::open;
    snapshot_stale = true;
    cx.notify();
}

void Root::close_palette(ui::Window&, RootCx& cx)
{
    // A second close stops here, so it raises no further close request and cannot take the focus
    // from whatever got it since.
    if (!model.palette.open)
        return;
    model.palette.open = false;
    model.palette.query.clear();
    model.palette.items.clear();
    model.palette.selected = 0;
    palette_field.reset();
    // Forgetting the last scrolled pair makes the next opening scroll to its selection, even when
    // row and count are the same as before.
    palette_scroll_pair.reset();
    palette_scroll.reset();
    focus_requests[palette_slot] = FocusRequest::close;
    snapshot_stale = true;
    cx.notify();
}

// Resolves the id to a target, closes the palette and then acts. An unknown id returns an error
// and leaves the palette open.
base::json::Value Root::run_palette_item(std::string_view id, ui::Window& window, RootCx& cx)
{
    // Looked up before close_palette empties the items and the query; the id is not read after
    // that call.
    auto target = palette::target(model, id);
    if (!target)
        return err("no such palette item: " + std::string(id));
    close_palette(window, cx);
    using T = palette::Target;
    return std::visit(
        [&](auto& t) -> base::json::Value {
            using K = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<K, T::Run>) {
                return execute(std::move(t.command), window, cx);
            } else if constexpr (std::is_same_v<K, T::Delete>) {
                sidebar.ask_delete(std::move(t.session_id));
            } else if constexpr (std::is_same_v<K, T::Copy>) {
                copy_text(std::move(t.text), cx);
            } else if constexpr (std::is_same_v<K, T::CheckUpdates>) {
                // Two commands run in turn, and the reply to the caller is that of the second.
                execute(model::Command::OpenUpdates {}, window, cx);
                return execute(model::Command::CheckUpdate { std::nullopt }, window, cx);
            } else if constexpr (std::is_same_v<K, T::Commit>) {
                // The pane is opened only if the right one isn't the diff already; the commit
                // focus is asked for in both cases.
                if (model.panes.right != "diff")
                    execute(model::Command::OpenPane { "diff" }, window, cx);
                commit_focus = true;
            } else {
                // A rename, the session search or the folder field: the next frame starts it.
                palette_pending = T { std::move(t) };
            }
            cx.notify();
            return ok();
        },
        target->kind);
}

void Root::palette_frame_start(ui::Window& window, RootCx& cx)
{
    // While the field exists its own handle is passed; after a close the field is gone, so the
    // root's handle stands in.
    if (palette_field)
        keys::serve_focus(*this, Overlay::palette, palette_field->field.read(cx.app()).focus_handle, window);
    else if (focus_requests[palette_slot] == FocusRequest::close)
        keys::serve_focus(*this, Overlay::palette, focus_handle, window);
    else
        focus_requests[palette_slot] = FocusRequest::none;

    // Taken out and cleared in one step, so the action starts once. It comes after the focus step,
    // so a field opened below can take the keyboard after the palette has given it back.
    auto pending = std::exchange(palette_pending, std::nullopt);
    if (!pending)
        return;
    using T = palette::Target;
    if (std::holds_alternative<T::SearchSessions>(pending->kind)) {
        sidebar.set_open(true);
        sidebar.open_search(*this, window, cx);
    } else if (std::holds_alternative<T::OpenFolder>(pending->kind)) {
        sidebar.set_open(true);
        sidebar.start_open_folder(*this, window, cx);
    } else if (auto* rename = std::get_if<T::Rename>(&pending->kind)) {
        sidebar.start_rename(*this, rename->session_id, window, cx);
    }
}
