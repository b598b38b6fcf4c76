// Bodies of root operations whose owners land in the next steps: the worker jobs of sessions,
// transcripts and prompts (app/core/jobs*), and the composer and side-pane operations. Each is
// removed from here when its real body lands.

#include <app/core/root.hpp>

#include <ui/window.hpp>

void Root::load_mcp() { }

void Root::close_pane(ui::Window& window, RootCx& cx)
{
    base::json::Object args;
    args["pane"] = "none";
    (void)execute(model::Command::parse("open_pane", args), window, cx);
    publish(window, cx);
}
