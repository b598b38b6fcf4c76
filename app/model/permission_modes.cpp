/*
 * Keeps the mode table and the menu's order as constants, and answers lookups by plain indexing
 * with the mode's kind. Nothing is checked at run time, so two compile-time checks hold the table
 * to the enum's order and its `next` column to the menu's order. A new mode, or a new place in the
 * menu, has to satisfy both.
 */
#include <app/model/permission_modes.hpp>

#include <array>

namespace model {

namespace {

    using M = qvx_api::PermissionMode;

    // In the order of the enum.
    constexpr std::array<ModeRow, 6> rows { {
        { M::default_, "Manual", "Asks before edits and most commands", M::accept_edits },
        { M::accept_edits, "Accept edits", "Edits and deletes project files without asking", M::plan },
        { M::plan, "Plan", "Explores and presents a plan before editing", M::bypass_permissions },
        { M::auto_, "Auto", "Runs what it judges lower-risk, blocks the rest, rarely asks", M::default_ },
        { M::bypass_permissions, "Bypass permissions", "Velquin can modify or delete files without asking",
            M::auto_ },
        { M::dont_ask, "Don't ask", "Never asks: anything the rules don't allow is declined.", M::default_ },
    } };

    constexpr std::array<M, 5> menu { M::auto_, M::default_, M::accept_edits, M::plan,
        M::bypass_permissions };

    constexpr bool rows_in_order()
    {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (static_cast<std::size_t>(rows[i].mode.kind()) != i || rows[i].label.empty()
                || rows[i].description.empty())
                return false;
        return rows.back().mode == M::dont_ask;
    }
    // A row out of place would give a mode another mode's label and description.
    static_assert(rows_in_order(), "one row per mode, in the order of the enum, each with its texts");

    // Shift-tab goes round the menu, and from a mode the menu does not offer to the default.
    constexpr bool next_goes_round_the_menu()
    {
        for (std::size_t i = 0; i < menu.size(); ++i)
            if (rows[menu[i].kind()].next != menu[(i + 1) % menu.size()])
                return false;
        // The loop covers only the menu's modes, so this one needs a check of its own.
        return rows[M::dont_ask].next == M::default_;
    }
    static_assert(next_goes_round_the_menu(), "the cycle is the menu's order");

}

ModeRow const& mode_row(qvx_api::PermissionMode m)
{
    return rows[m.kind()];
}

std::span<qvx_api::PermissionMode const> menu_modes()
{
    // The span views a constant that lives as long as the program, so callers may keep it.
    return menu;
}

}
