// The frame the panes' builders draw with.

#include <app/panes/panes_view.hpp>

namespace panes {

views::Frame frame_of(Root& root, ui::Window& window, RootCx& cx)
{
    return views::Frame { root, window, cx, views::frame_theme(root, window, cx), cx.weak_entity(),
        views::state(root), root, root.link };
}

}
