// The composer's agent and model pickers: the agent picker starts on the session's agent, the
// model picker on an empty search whose Enter picks the first model it finds; their closing.

#include <app/conversation/composer.hpp>

#include <app/model/choices.hpp>
#include <app/model/viewmodel.hpp>
#include <app/widgets/text_field.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

#include <algorithm>

namespace conversation {

namespace {

    // The model search field's events: a change redraws the list, Enter picks the first match,
    // Escape closes the picker.
    void on_set_model(
        Composer& composer, RootLink const& link, text_field::TextFieldEvent const& event, ui::App& app)
    {
        // Without a window there is nothing to refresh or dispatch on, so the event is dropped.
        auto* window = app.window();
        if (!window)
            return;
        auto& w = *window;
        (void)link.update(app, [&](Services& s, RootCx& cx) {
            // Each event publishes; a match submitted is published by its command.
            if (std::holds_alternative<text_field::TextFieldEvent::Changed>(event.value)) {
                w.refresh();
            } else if (auto const* submit = std::get_if<text_field::TextFieldEvent::Submit>(&event.value)) {
                // Spaces around the search are ignored. When nothing matches, Enter leaves the
                // picker open and only publishes.
                auto found = s.model().visible_models(base::text::trim(submit->text));
                if (!found.empty()) {
                    (void)s.dispatch(
                        model::Command::SetModel { found.front()->id }, Feedback::silent(), w, cx);
                    return;
                }
            } else {
                (void)composer.close_model_picker(s);
                w.refresh();
            }
            s.publish(w, cx);
        });
    }

}

// Closes the mode menu and the model picker first. The highlight doubles as the sign that this
// picker is open, so it is set even when the active agent isn't in the list; it then starts at 0.
void Composer::open_agent_picker(Services& s, ui::Window& window)
{
    s.overlays().close_popover(Popover::mode_menu);
    if (close_model_picker(s))
        window.refresh();
    auto const& agents = s.choices().settings().agents;
    auto current = s.model().active_agent();
    auto at = std::find_if(
        agents.begin(), agents.end(), [&](model::AgentInfo const& a) { return a.name == current; });
    m_agent_highlight = at == agents.end() ? 0 : static_cast<std::uint64_t>(at - agents.begin());
    s.overlays().request(Overlay::agent_picker, FocusRequest::open);
    window.refresh();
}

void Composer::open_model_picker(Services& s, ui::Window& window, RootCx& cx)
{
    s.overlays().close_popover(Popover::mode_menu);
    // Opening a picker that is already open keeps its field and the search typed so far. Closing
    // drops the field, which is why the next opening starts empty.
    if (!m_model_search) {
        auto field = cx.app().new_entity<text_field::TextField>([](text_field::TextField::Cx& fcx) {
            auto f = text_field::TextField::new_(fcx, "");
            f.placeholder = "Search models";
            return f;
        });
        // The subscription is kept beside its field, so resetting m_model_search ends both
        // together. The handler holds a bare pointer to this composer, which owns that
        // subscription and must not move while it lives.
        Editing e { "", field, {} };
        e.subscriptions.push_back(cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(field,
            [this, link = s.link()](ui::Entity<text_field::TextField>&,
                text_field::TextFieldEvent const& event,
                ui::App& app) { on_set_model(*this, link, event, app); }));
        m_model_search = std::move(e);
    }
    s.overlays().request(Overlay::model_picker, FocusRequest::open);
    window.refresh();
}

// Returns whether the picker was open, so a caller knows if a redraw is due; the focus request is
// made only in that case.
bool Composer::close_agent_picker(Services& s)
{
    if (!m_agent_highlight)
        return false;
    m_agent_highlight.reset();
    s.overlays().request(Overlay::agent_picker, FocusRequest::close);
    return true;
}

bool Composer::close_model_picker(Services& s)
{
    if (!m_model_search)
        return false;
    m_model_search.reset();
    s.overlays().request(Overlay::model_picker, FocusRequest::close);
    return true;
}

// Wraps at both ends: with three agents, down from 2 gives 0 and up from 0 gives (0 + 3 - 1) % 3 =
// 2. Adding count before subtracting keeps the unsigned index from going below zero, and an empty
// list returns early because the modulo would divide by zero.
void Composer::step_agent_highlight(std::size_t count, bool down)
{
    if (!m_agent_highlight || count == 0)
        return;
    auto& h = *m_agent_highlight;
    h = down ? (h + 1) % count : (h + count - 1) % count;
}

bool Composer::close_popovers(Services& s)
{
    // Read before the resets below, which would otherwise hide that a picker was open.
    bool any = m_model_search || m_agent_highlight;
    m_model_search.reset();
    m_agent_highlight.reset();
    // The popover call stands first so that the short circuit can't skip it when a picker was
    // open.
    return s.overlays().close_popover() || any;
}

}
