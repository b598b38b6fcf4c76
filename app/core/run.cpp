// Running one command: the executor lives in app/commands/.

#include <app/commands/execute.hpp>
#include <app/core/root.hpp>

base::json::Value Root::run_command(model::Command command, ui::Window& window, RootCx& cx)
{
    return commands::execute(*this, std::move(command), window, cx);
}

// Wraps `run_command` in a `browser_follow_session` call on each side; the result is held so that
// the second call runs after the command and before the return.
base::json::Value Root::run(model::Command command, ui::Window& window, RootCx& cx)
{
    browser_follow_session();
    auto result = run_command(std::move(command), window, cx);
    browser_follow_session();
    return result;
}
