#pragma once

// The side pane at the right of the conversation, one at a time, and the one table of the names it
// goes by outside the code: in the snapshot, in the open_pane command, in the handles' element ids
// and as the keys of the widths the pane layout keeps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace model {

enum class Pane : std::uint8_t { none, diff, file, plan, tasks, browser, terminal };

inline constexpr std::array<std::pair<Pane, std::string_view>, 7> PANE_NAMES { {
    { Pane::none, "none" },
    { Pane::diff, "diff" },
    { Pane::file, "file" },
    { Pane::plan, "plan" },
    { Pane::tasks, "tasks" },
    { Pane::browser, "browser" },
    { Pane::terminal, "terminal" },
} };

constexpr std::string_view pane_name(Pane pane)
{
    return PANE_NAMES[static_cast<std::size_t>(pane)].second;
}

// The pane of a name; none for a name the table does not hold (compared exactly).
constexpr std::optional<Pane> pane_named(std::string_view name)
{
    for (auto const& [pane, named] : PANE_NAMES)
        if (named == name)
            return pane;
    return std::nullopt;
}

// Each row in its enumerator's place, so that a name is found by its pane.
constexpr bool panes_in_place()
{
    for (std::size_t i = 0; i < PANE_NAMES.size(); ++i)
        if (static_cast<std::size_t>(PANE_NAMES[i].first) != i)
            return false;
    return true;
}
static_assert(panes_in_place(), "a row of the pane names is out of place");

}
