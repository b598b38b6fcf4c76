#pragma once

// The one rule that shortens the engine's default session titles wherever a title is shown.

#include <string_view>

namespace model {

// "Untitled" for an empty title; "New session" and "Child session" for the engine's default
// titles (those words, " - " and a time stamp); any other title as it is.
std::string_view shown_title(std::string_view title);

}

using model::shown_title;
