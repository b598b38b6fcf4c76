// The markdown callbacks of a text (its own code blocks), of the messages (through the command
// language) and of the plan.

#include <app/conversation/handlers.hpp>

#include <app/markdown/renderer.hpp>
#include <app/model/active_copies.hpp>

namespace {

using C = model::Command;

void run_on(RootLink const& link, model::Command command, ui::Window& w, ui::App& app)
{
    (void)link.update(
        app, [&](Services& s, RootCx& cx) { s.dispatch(std::move(command), Feedback::silent(), w, cx); });
}

// File links open in the file pane; other links go where the link rules send them.
markdown::Handlers links(RootLink link)
{
    markdown::Handlers h;
    h.open_file = [link](std::string path, std::uint32_t line, ui::Window& w, ui::App& app) {
        run_on(link, C::OpenFile { std::move(path), line }, w, app);
    };
    h.open_url = [link](std::string url, ui::Window& w, ui::App& app) {
        (void)link.update(app, [&](Services& s, RootCx& cx) { s.open_link(url, w, cx); });
    };
    return h;
}

// Copies code block n of a text, found again when the button is pressed.
void copy_block(RootLink const& link, std::string_view text, std::size_t n, ui::Window& w, ui::App& app)
{
    auto code = markdown::nth_code_block(text, n);
    if (!code)
        return;
    (void)link.update(app, [&](Services& s, RootCx& cx) {
        s.copy_text(std::move(*code), cx);
        s.publish(w, cx);
    });
}

}

namespace conversation {

std::shared_ptr<markdown::Handlers const> text_handlers(RootLink link, std::string text)
{
    auto h = links(link);
    h.copy_code = [link, text = std::move(text)](std::string const&, std::string, std::size_t index,
                      ui::Window& w, ui::App& app) { copy_block(link, text, index, w, app); };
    return std::make_shared<markdown::Handlers const>(std::move(h));
}

std::shared_ptr<markdown::Handlers const> message_handlers(RootLink link)
{
    auto h = links(link);
    h.copy_code = [link](std::string const& id, std::string, std::size_t index, ui::Window& w, ui::App& app) {
        run_on(link, C::CopyCodeBlock { id, index }, w, app);
    };
    return std::make_shared<markdown::Handlers const>(std::move(h));
}

std::shared_ptr<markdown::Handlers const> plan_handlers(RootLink link)
{
    auto h = links(link);
    h.copy_code = [link](std::string const&, std::string, std::size_t index, ui::Window& w, ui::App& app) {
        // The plan as it is when the button is pressed.
        std::optional<std::string> plan;
        (void)link.update(app, [&](Services& s, RootCx&) {
            if (s.active_copies().plan())
                plan = s.active_copies().plan()->text;
        });
        if (plan)
            copy_block(link, *plan, index, w, app);
    };
    return std::make_shared<markdown::Handlers const>(std::move(h));
}

}
