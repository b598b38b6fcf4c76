// The chapter list's toggle of the title bar's button.

#include <app/core/root.hpp>

#include <ui/window.hpp>

void Root::toggle_chapters(ui::Window& window, RootCx& cx)
{
    if (chapters_open) {
        chapters_open = false;
        window.refresh();
    } else {
        browser_follow_session();
        // A session without prompts answers an error: the list simply stays closed.
        (void)run_command(model::Command::OpenChapters {}, window, cx);
        browser_follow_session();
    }
    publish(window, cx);
}
