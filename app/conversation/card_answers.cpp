// The markdown callbacks of a text (its own code blocks), of the messages (through the command
// language) and of the plan.

#include <app/frame/frame.hpp>
#include <app/markdown/renderer.hpp>
#include <app/shell/root.hpp>

namespace {

using C = model::Command;

void run_on(RootRef const& self, model::Command command, ui::Window& w, ui::App& app)
{
    (void)self.update(
        app, [&](Root& r, RootCx& cx) { r.dispatch(std::move(command), Feedback::silent(), w, cx); });
}

// File links open in the file pane; other links go where the link rules send them.
markdown::Handlers links(RootRef self)
{
    markdown::Handlers h;
    h.open_file = [self](std::string path, std::uint32_t line, ui::Window& w, ui::App& app) {
        run_on(self, C::OpenFile { std::move(path), line }, w, app);
    };
    h.open_url = [self](std::string url, ui::Window& w, ui::App& app) {
        (void)self.update(app, [&](Root& r, RootCx& cx) { r.open_link(url, w, cx); });
    };
    return h;
}

// Copies code block n of a text, found again when the button is pressed.
void copy_block(RootRef const& self, std::string_view text, std::size_t n, ui::Window& w, ui::App& app)
{
    auto code = markdown::nth_code_block(text, n);
    if (!code)
        return;
    (void)self.update(app, [&](Root& r, RootCx& cx) {
        r.copy_text(std::move(*code), cx);
        r.publish(w, cx);
    });
}

}

std::shared_ptr<markdown::Handlers const> Root::text_handlers(std::string text, RootCx& cx)
{
    auto h = links(cx.weak_entity());
    h.copy_code
        = [self = cx.weak_entity(), text = std::move(text)](std::string const&, std::string,
              std::size_t index, ui::Window& w, ui::App& app) { copy_block(self, text, index, w, app); };
    return std::make_shared<markdown::Handlers const>(std::move(h));
}

std::shared_ptr<markdown::Handlers const> Root::message_handlers(RootCx& cx)
{
    auto h = links(cx.weak_entity());
    h.copy_code = [self = cx.weak_entity()](
                      std::string const& id, std::string, std::size_t index, ui::Window& w, ui::App& app) {
        run_on(self, C::CopyCodeBlock { id, index }, w, app);
    };
    return std::make_shared<markdown::Handlers const>(std::move(h));
}

std::shared_ptr<markdown::Handlers const> Root::plan_handlers(RootCx& cx)
{
    auto h = links(cx.weak_entity());
    h.copy_code = [self = cx.weak_entity()](
                      std::string const&, std::string, std::size_t index, ui::Window& w, ui::App& app) {
        // The plan as it is when the button is pressed.
        std::optional<std::string> plan;
        (void)self.update(app, [&](Root& r, RootCx&) {
            if (r.model.plan)
                plan = r.model.plan->text;
        });
        if (plan)
            copy_block(self, *plan, index, w, app);
    };
    return std::make_shared<markdown::Handlers const>(std::move(h));
}
