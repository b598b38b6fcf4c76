// The sidebar's session search: its field, what typing, Enter and Escape do, and closing.

#include <app/model/session_list.hpp>
#include <app/sidebar/sidebar.hpp>

#include <app/widgets/text_field.hpp>

#include <ui/window.hpp>

namespace sidebar {

namespace {

    // Sorts the field's events three ways: a change sends the text as the new filter, a submit
    // closes the search with a selection, and anything else closes it without one. Without a
    // window the event is dropped, since each of these needs one.
    void on_search_event(
        Sidebar* sb, RootLink const& link, text_field::TextFieldEvent const& event, ui::App& app)
    {
        auto* window = app.window();
        if (!window)
            return;
        (void)link.update(app, [&](Services& s, RootCx& cx) {
            if (auto const* changed = std::get_if<text_field::TextFieldEvent::Changed>(&event.value)) {
                s.dispatch(
                    model::Command::SetSidebarSearch { changed->text }, Feedback::silent(), *window, cx);
            } else if (std::holds_alternative<text_field::TextFieldEvent::Submit>(event.value)) {
                // The first session in the sidebar's order, not the best textual match.
                auto const& visible = s.session_list().sidebar().visible_ids;
                // With no visible session, Enter just closes the search. Otherwise the id is
                // copied into the optional before close_search clears the filter and so possibly
                // changes this list.
                sb->close_search(
                    s, visible.empty() ? std::nullopt : std::optional(visible.front()), *window, cx);
            } else {
                sb->close_search(s, std::nullopt, *window, cx);
            }
        });
    }

}

void Sidebar::open_search(Services& s, ui::Window& window, RootCx& cx)
{
    // An open search keeps its field and text and merely regains the focus.
    if (m_search) {
        window.focus(m_search->field.read(cx.app()).focus_handle);
        return;
    }
    auto field = cx.app().new_entity<text_field::TextField>([&](text_field::TextField::Cx& fcx) {
        // The field starts with the filter already in force, with the caret placed after its last
        // character.
        auto f = text_field::TextField::new_(fcx, s.session_list().sidebar().search);
        f.placeholder = "Search sessions";
        f.frameless = true;
        f.collapse_to(f.text().size());
        return f;
    });
    // The field and its subscription are stored together, so resetting `m_search` lets go of both.
    Editing edit { {}, field, {} };
    edit.subscriptions.push_back(cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(field,
        [this, link = s.link()](ui::Entity<text_field::TextField>&, text_field::TextFieldEvent const& e,
            ui::App& app) { on_search_event(this, link, e, app); }));
    window.focus(field.read(cx.app()).focus_handle);
    m_search = std::move(edit);
    cx.notify();
}

void Sidebar::close_search(Services& s, std::optional<std::string> select, ui::Window& window, RootCx& cx)
{
    // The field goes first, so follow_search finds nothing to update when the filter is cleared.
    // Both commands are executed before the single publish at the end.
    m_search.reset();
    (void)s.execute(model::Command::SetSidebarSearch { {} }, window, cx);
    if (select)
        (void)s.execute(model::Command::SelectSession { std::move(*select) }, window, cx);
    window.focus(s.focus_handle());
    s.publish(window, cx);
}

void Sidebar::follow_search(std::string const& text, ui::App& app)
{
    // Set from elsewhere: the field follows without raising its change event.
    if (m_search)
        m_search->field.update(app, [&](text_field::TextField& f, text_field::TextField::Cx& fcx) {
            // Text typed in this field comes back here already equal, and is not set again.
            if (f.text() != text)
                f.set_text(text, fcx);
        });
}

}
