#pragma once

// The UI-thread tasks: the message pump, the GTK pump and the schedule ticker.

#include <app/core/msg.hpp>
#include <app/core/services.hpp>

#include <ui/executor.hpp>
#include <ui/window_handle.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// How long the pump applies messages before it lets the window take input and draw.
inline constexpr std::chrono::milliseconds pump_slice { 8 };

// Applies the messages to the root view in send order, taking every queued one at once, in slices
// of `slice`; ends when every sender is gone or the root view was released.
ui::Task<void> pump_messages(MsgRx rx, ui::WindowHandle window, std::chrono::nanoseconds slice = pump_slice);
// The line the pump writes when handling held the UI thread over 50 ms; none otherwise.
std::optional<std::string> slow_line(std::string const& label, double elapsed_ms);

// What GTK's main context has ready, whenever it has some, while GTK is up; the page engine started
// ahead once its library is open.
ui::Task<void> pump_gtk();
// Every second: scheduled prompts fallen due, the tasks pane's clock, a failed recording.
ui::Task<void> tick_schedules(ui::WindowHandle window);
// One tick's schedules at `now`: those fallen due, each in a new session of its project (the
// active one when it is not open), once the engine is ready.
void start_due_schedules(Root&, std::int64_t now, ui::Window&, RootCx&);
// The periodic update check: a pass 15 seconds after start, then one an hour, until the root goes.
ui::Task<void> check_updates(ui::WindowHandle window);
