#pragma once

// The settings panel's pieces: its tabs, the row every page is made of, the status pill, the
// switch, the bordered text button and the choice chips. Sizes follow the user's font size.

#include <app/widgets/icons.hpp>
#include <app/widgets/theme.hpp>

#include <ui/div.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace settings_view {

// The tabs in the order of the list; the value is the tab's place in it.
enum class Tab : std::uint8_t {
    general,
    account,
    models,
    permissions,
    mcp,
    plugins,
    status,
    shortcuts,
    about
};

struct TabRow {
    Tab tab;
    std::string_view title;
    std::string_view slug; // "settings-tab-" + slug
    icons::Icon icon;
    std::string_view subtitle; // empty for none
};

inline constexpr std::array<TabRow, 9> TABS { {
    { Tab::general, "General", "general", icons::Icon::SlidersHorizontal,
        "Appearance, type and how the app behaves." },
    { Tab::account, "Account", "account", icons::Icon::KeyRound, "" },
    { Tab::models, "Models", "models", icons::Icon::Sparkles,
        "The model for the next turn, served by Velquin." },
    { Tab::permissions, "Permissions", "permissions", icons::Icon::Shield,
        "What Velquin can do without asking, in this session." },
    { Tab::mcp, "MCP servers", "mcp", icons::Icon::Server,
        "Tools from MCP servers, as the server reports them." },
    { Tab::plugins, "Plugins", "plugins", icons::Icon::Puzzle, "Installed Velquin plugins." },
    { Tab::status, "Status", "status", icons::Icon::Activity, "The Velquin server this app started." },
    { Tab::shortcuts, "Keyboard shortcuts", "shortcuts", icons::Icon::Keyboard,
        "Everything you can do without the mouse." },
    { Tab::about, "About", "about", icons::Icon::Info, "The velquin desktop app." },
} };

constexpr TabRow const& tab_row(Tab tab)
{
    return TABS[static_cast<std::size_t>(tab)];
}

constexpr bool tabs_in_order()
{
    for (std::size_t i = 0; i < TABS.size(); ++i)
        if (static_cast<std::size_t>(TABS[i].tab) != i)
            return false;
    return true;
}
static_assert(tabs_in_order(), "one row per tab, in the order of the enum");

// The font-size choice a stored size shows: S below 15, M at 15, L above; a click stores 14,
// 15 or 16.
constexpr std::size_t font_choice(int font_size)
{
    return font_size < 15 ? 0 : font_size == 15 ? 1 : 2;
}
constexpr std::uint8_t font_of_choice(std::size_t choice)
{
    return static_cast<std::uint8_t>(14 + choice);
}

// A status pill's text: an MCP status with every "_" shown as a space.
std::string status_text(std::string_view status);

// A page's row: the label (one line, cut with an ellipsis), the help below it when given, and
// the control the caller adds last; a divider above every row but a list's first.
ui::Div row(theme::Theme const&, std::string label, std::optional<std::string> help, bool first);
// A small fully rounded label, accent-tinted when on.
ui::Div pill(theme::Theme const&, std::string text, bool on);
// The 36 by 20 switch, its knob at the right end when on.
ui::Div switch_(std::string id, bool on, theme::Theme const&);
// The bordered text button of a page; the caller attaches the press.
ui::Div action_button(std::string id, std::string label, theme::Theme const&);
// One option of a choice group, drawn selected when current.
ui::Div segment(std::string id, std::string label, bool current, theme::Theme const&);
// The choice group around its options.
ui::Div choice_group(theme::Theme const&);
// One entry of the tab list.
ui::Div tab_button(TabRow const&, bool selected, theme::Theme const&);
// The text of an empty list.
ui::Div empty_text(theme::Theme const&, std::string text);

}
