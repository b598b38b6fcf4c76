// Opening the composer's agent and model pickers: the agent picker starts on the session's
// agent, the model picker on an empty search whose Enter picks the first model it finds.

#include <app/shell/root.hpp>

#include <app/widgets/text_field.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>
#include <ui/window_handle.hpp>

#include <algorithm>

namespace {

void close_model_picker(Root& r, ui::Window& w)
{
    r.picker_search.reset();
    r.overlays.request(Overlay::model_picker, FocusRequest::close);
    w.refresh();
}

// The model search field's events: a change redraws the list, Enter picks the first match,
// Escape closes the picker.
void on_set_model(text_field::TextFieldEvent const& event, ui::WindowHandle const& window)
{
    (void)window.update_root<Root>([&](Root& r, ui::Window& w, RootCx& cx) {
        if (std::holds_alternative<text_field::TextFieldEvent::Changed>(event.value)) {
            w.refresh();
        } else if (auto const* submit = std::get_if<text_field::TextFieldEvent::Submit>(&event.value)) {
            auto found = r.model.visible_models(base::text::trim(submit->text));
            if (found.empty())
                return;
            (void)r.dispatch(model::Command::SetModel { found.front()->id }, Feedback::silent(), w, cx);
        } else {
            close_model_picker(r, w);
        }
    });
}

}

void Root::open_agent_picker(ui::Window& window)
{
    mode_menu_open = false;
    if (picker_search)
        close_model_picker(*this, window);
    auto const& agents = model.settings.agents;
    auto current = model.active_agent();
    auto at = std::find_if(
        agents.begin(), agents.end(), [&](model::AgentInfo const& a) { return a.name == current; });
    agent_highlight = at == agents.end() ? 0 : static_cast<std::uint64_t>(at - agents.begin());
    overlays.request(Overlay::agent_picker, FocusRequest::open);
    window.refresh();
}

void Root::open_model_picker(ui::Window& window, RootCx& cx)
{
    mode_menu_open = false;
    if (!picker_search) {
        auto field = cx.app().new_entity<text_field::TextField>([](text_field::TextField::Cx& fcx) {
            auto f = text_field::TextField::new_(fcx, "");
            f.placeholder = "Search models";
            return f;
        });
        Editing e { "", field, {} };
        e.subscriptions.push_back(cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(field,
            [handle = window.handle()](ui::Entity<text_field::TextField>&,
                text_field::TextFieldEvent const& event, ui::App&) { on_set_model(event, handle); }));
        picker_search = std::move(e);
    }
    overlays.request(Overlay::model_picker, FocusRequest::open);
    window.refresh();
}
