// The sidebar's session search: its field, what typing, Enter and Escape do, and closing.

#include <app/shell/root.hpp>

#include <app/widgets/controls.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/text_element.hpp>

#include <ui/window.hpp>

namespace {

// Typing filters the sidebar through a command, Enter closes the search and picks a session, and
// the remaining event closes it without picking.
void on_search_event(RootRef const& weak, text_field::TextFieldEvent const& event, ui::App& app)
{
    auto* window = app.window();
    if (!window)
        return;
    (void)weak.update(app, [&](Root& r, RootCx& cx) {
        if (auto const* changed = std::get_if<text_field::TextFieldEvent::Changed>(&event.value)) {
            r.dispatch(model::Command::SetSidebarSearch { changed->text }, Feedback::silent(), *window, cx);
        } else if (std::holds_alternative<text_field::TextFieldEvent::Submit>(event.value)) {
            // The first session in the sidebar's order, not the best textual match.
            auto const& visible = r.model.sidebar.visible_ids;
            // The id is copied into the argument before close_search clears the filter, which can
            // change the visible list. With nothing visible, Enter just closes.
            r.close_search(visible.empty() ? std::nullopt : std::optional(visible.front()), *window, cx);
        } else {
            r.close_search(std::nullopt, *window, cx);
        }
    });
}

}

void Root::open_search(ui::Window& window, RootCx& cx)
{
    // A search that is already open keeps its field and text and only gets the focus back.
    if (session_search) {
        window.focus(session_search->field.read(cx.app()).focus_handle);
        return;
    }
    auto field = cx.app().new_entity<text_field::TextField>([&](text_field::TextField::Cx& fcx) {
        // Starts with the filter the model already holds, and the caret is put after it so that
        // typing continues the text.
        auto f = text_field::TextField::new_(fcx, model.sidebar.search);
        f.placeholder = "Search sessions";
        f.frameless = true;
        f.collapse_to(f.text.size());
        return f;
    });
    Editing edit { {}, field, {} };
    // Kept with the field in session_search, so closing the search ends the subscription too.
    edit.subscriptions.push_back(cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(field,
        [weak = cx.weak_entity()](ui::Entity<text_field::TextField>&, text_field::TextFieldEvent const& e,
            ui::App& app) { on_search_event(weak, e, app); }));
    window.focus(field.read(cx.app()).focus_handle);
    session_search = std::move(edit);
    cx.notify();
}

// Drops the field, clears the filter and only then selects, so the session is chosen with the full
// list back.
void Root::close_search(std::optional<std::string> select, ui::Window& window, RootCx& cx)
{
    session_search.reset();
    (void)execute(model::Command::SetSidebarSearch { {} }, window, cx);
    if (select)
        (void)execute(model::Command::SelectSession { std::move(*select) }, window, cx);
    // The field that had the keyboard is gone, so the root takes it; this follows the commands so
    // that it has the last word.
    window.focus(focus_handle);
    publish(window, cx);
}

// Shows the word first and its key after it.
ui::Div Root::search_key_hint(std::string word, std::string key, theme::Theme const& t) const
{
    return ui::div()
        .flex_row()
        .items_center()
        .gap(ui::px(6))
        .child(ui::text(std::move(word)))
        .child(controls::kbd(std::move(key), t));
}
