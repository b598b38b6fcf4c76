// Running one command: the executor lives in app/shell/commands/.

#include <app/shell/commands/execute.hpp>
#include <app/shell/root.hpp>

// Hands a command to the free function commands::execute; dispatch wraps that run with tab
// syncing, an optional toast for a string "error" in the result, and a publish that comes after
// the toast is set.
base::json::Value Root::execute(model::Command command, ui::Window& window, RootCx& cx)
{
    return commands::execute(*this, std::move(command), window, cx);
}

base::json::Value Root::dispatch(model::Command command, Feedback feedback, ui::Window& window, RootCx& cx)
{
    // Repeated after the run, since the command itself may change the session.
    tabs.follow_session(*this);
    auto result = execute(std::move(command), window, cx);
    tabs.follow_session(*this);
    if (feedback.kind == Feedback::Kind::toast)
        if (auto const* o = result.if_object())
            if (auto const* error = o->if_contains("error"); error && error->is_string())
                show_toast(feedback.lead + std::string(error->get_string()), window, cx);
    publish(window, cx);
    return result;
}
