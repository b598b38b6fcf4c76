// The chapter list's toggle of the title bar's button.

#include <app/shell/root.hpp>

#include <ui/window.hpp>

void Root::toggle_chapters(ui::Window& window, RootCx& cx)
{
    if (chapters_open) {
        chapters_open = false;
        window.refresh();
    } else {
        // A session without prompts answers an error: the list simply stays closed.
        (void)execute(model::Command::OpenChapters {}, window, cx);
    }
    publish(window, cx);
}
