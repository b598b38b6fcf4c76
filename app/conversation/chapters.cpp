// The chapter list's toggle of the title bar's button, and what the transcript drops when another
// session is shown.

#include <app/conversation/transcript.hpp>

#include <ui/window.hpp>

namespace conversation {

void Transcript::toggle_chapters(Services& s, ui::Window& window, RootCx& cx)
{
    if (s.overlays().close_popover(Popover::chapters)) {
        window.refresh();
    } else {
        // A session without prompts answers an error: the list simply stays closed.
        (void)s.execute(model::Command::OpenChapters {}, window, cx);
    }
    s.publish(window, cx);
}

void Transcript::leave_session(Services& s)
{
    s.overlays().close_popover(Popover::chapters);
    m_scroll_to.reset();
}

}
