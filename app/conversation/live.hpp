#pragma once

// The small pieces of a running turn and of the cards that wait for the user: the live label,
// the spinner, the "Needs you" badge, the todo card; the cards' buttons and badge; the patch lines
// of a proposed edit; the call that runs now and the folder paths are shown against.

#include <app/core/services.hpp>
#include <app/model/transcript.hpp>
#include <app/widgets/theme.hpp>

#include <ui/clock.hpp>
#include <ui/div.hpp>
#include <ui/element.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace conversation {

// One short sentence for what the running turn does now ("Reading src/a.rs"), or "Working".
std::string live_label(
    std::span<model::Message const> messages, std::string_view folder, bool reasoning_shown);

// The pulsing block of four dots at the UI clock's `now`, so a headless frame draws the same phase
// every time; its opacity at a time in milliseconds.
ui::AnyElement spinner(std::string id, theme::Theme const&, ui::Instant now);
float spinner_opacity(double ms);

ui::AnyElement needs_you_badge(theme::Theme const&);
// The agent's todo list from a todo tool call's "todos" input; no rows when it does not read.
ui::AnyElement todo_card(model::Part const&, theme::Theme const&);

// The cards' buttons: the shared shape, the primary look, the "Needs your input" badge.
ui::Div card_button(std::string id, std::string label, theme::Theme const&);
ui::Div primary_button(ui::Div button, theme::Theme const&);
ui::AnyElement input_badge(theme::Theme const&);

// The lines of the hunks of a unified diff: (" ", "+" or "-", the rest of the line).
std::vector<std::pair<char, std::string>> patch_lines(std::string_view diff);

}
