/*
 * Builds the rooms a window starts with, giving those that need more than defaults the window, a
 * focus handle or the schedules channel.
 */
#include <app/views/rooms.hpp>

#include <ui/window.hpp>

namespace views {

Rooms::Rooms(ui::Window& window, schedules::Tx schedules_tx)
    : Services(window.focus_handle())
    , schedules(std::move(schedules_tx))
    , composer(window)
    , shortcuts(window.focus_handle())
    , mcp(window.focus_handle())
    , updates(window.focus_handle())
    , remote(window.focus_handle())
    , settings_panel(window.focus_handle())
    , terminals(window.focus_handle())
{
}

}
