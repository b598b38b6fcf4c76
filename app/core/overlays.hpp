#pragma once

// The overlays the window shows above its regions, one table they are all expanded from: the
// enum, each overlay's entry in the snapshot's list, its key context and what its Escape and Tab
// do there, its close command and its place in the stack. And `overlays::Open`, the store of
// what is open: the dialogs in the order they opened, and the focus an overlay takes on the frame
// after it opens and gives back on the frame after it closes; and the one transient popover open.
// What each overlay draws, where its
// focus goes and whether an overlay whose state is a feature's is open are the overlay layer's
// (app/views/overlays/layer.cpp), read through the same enum.

#include <app/core/a11y.hpp>

#include <ui/focus.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// X(enumerator, name in the snapshot ("" for one the snapshot does not list), key context ("" for
//   none), close (the command and, with `escape`, the key action of the same name; `none` for an
//   overlay closed another way), escape (Escape in its context runs close), tab (what Tab and
//   Shift-Tab do inside it: `stay`, nothing; `cycle`, walk its own controls; `none`, nothing bound,
//   for one without a context), listed (its place in the snapshot's list), stacked (its place in the
//   layer, a later one painting over an earlier one; 0 for one its own region draws), replaces (the
//   overlays it takes the place of when it opens: each open one is closed by its own close command
//   and its focus step handed on; `nothing` for none))
#define QVX_OVERLAYS(X)                                                                                      \
    X(palette, "palette", "Palette", ClosePalette, false, stay, 1, 2, nothing)                               \
    X(agent_picker, "", "AgentPicker", none, false, stay, 0, 0, nothing)                                     \
    X(model_picker, "", "", none, false, none, 0, 0, nothing)                                                \
    X(history, "history", "History", CloseHistory, false, stay, 2, 3, schedules)                             \
    X(shortcuts, "shortcuts", "Shortcuts", CloseShortcuts, true, stay, 3, 4,                                 \
        palette | history | plugins | schedules | mcp)                                                       \
    X(settings, "settings", "Settings", CloseSettings, true, cycle, 4, 1,                                    \
        palette | history | shortcuts | plugins | schedules | mcp)                                           \
    X(plugins, "plugins", "Plugins", ClosePlugins, true, cycle, 5, 5,                                        \
        palette | history | shortcuts | schedules | mcp)                                                     \
    X(mcp, "mcp", "Mcp", CloseMcp, true, cycle, 7, 6,                                                        \
        palette | history | shortcuts | plugins | schedules | updates | remote)                              \
    X(updates, "updates", "Updates", CloseUpdates, true, cycle, 8, 8,                                        \
        palette | history | shortcuts | plugins)                                                             \
    X(remote, "remote", "Remote", CloseRemote, true, cycle, 9, 9,                                            \
        palette | history | shortcuts | plugins | schedules | updates | mcp)                                 \
    X(providers, "providers", "Providers", CloseProviders, true, cycle, 10, 10,                              \
        palette | history | shortcuts | plugins | schedules | updates | remote)                              \
    X(schedules, "schedules", "Schedules", CloseSchedules, true, cycle, 6, 11,                               \
        palette | history | shortcuts | plugins | mcp)                                                       \
    X(memory, "memory", "Memory", CloseMemory, true, stay, 11, 7, nothing)

#define QVX_OVERLAY_ENUMERATOR(which, ...) which,
enum class Overlay : std::uint8_t { QVX_OVERLAYS(QVX_OVERLAY_ENUMERATOR) };
#undef QVX_OVERLAY_ENUMERATOR

#define QVX_OVERLAY_COUNT(...) +1
inline constexpr std::size_t overlay_count = 0 QVX_OVERLAYS(QVX_OVERLAY_COUNT);
#undef QVX_OVERLAY_COUNT

// What Tab and Shift-Tab do inside an overlay.
enum class OverlayTab : std::uint8_t { stay, cycle, none };

// What an overlay's focus does on the next frame: move in, go back, or nothing.
enum class FocusRequest : std::uint8_t { close = 0, open = 1, none = 2 };

// The transient popovers of the conversation: the composer's permission-mode menu and usage
// popover, the title bar's chapter list. At most one is open.
enum class Popover : std::uint8_t { none, mode_menu, usage, chapters };

namespace ui {
class Window;
}

namespace overlays {

// A set of overlays, one bit each.
struct Set {
    std::uint32_t bits = 0;
    constexpr bool has(Overlay which) const { return ((bits >> static_cast<unsigned>(which)) & 1u) != 0; }
    friend constexpr Set operator|(Set a, Set b) { return { a.bits | b.bits }; }
};
static_assert(overlay_count <= 32, "a set holds 32 overlays");

// Each overlay as a set of one under its enumerator's name, and the empty set: the words of the
// table's replaces column.
namespace named {
#define QVX_OVERLAY_NAMED(which, ...)                                                                        \
    inline constexpr Set which { 1u << static_cast<unsigned>(Overlay::which) };
    QVX_OVERLAYS(QVX_OVERLAY_NAMED)
#undef QVX_OVERLAY_NAMED
    inline constexpr Set nothing {};
}

// One overlay's row of the table: everything but the close command, which is a type.
struct Row {
    Overlay which;
    std::string_view name;
    std::string_view context;
    bool escape;
    OverlayTab tab;
    int listed;
    int stacked;
    Set replaces;
};

#define QVX_OVERLAY_ROW(which, name, context, close, escape, tab, listed, stacked, replaces)                 \
    Row { Overlay::which, name, context, escape, OverlayTab::tab, listed, stacked, replaces },
// The replaces column reads the overlays by their bare names.
inline constexpr std::array<Row, overlay_count> ROWS = [] {
    using namespace named;
    return std::array<Row, overlay_count> { { QVX_OVERLAYS(QVX_OVERLAY_ROW) } };
}();
#undef QVX_OVERLAY_ROW

constexpr Row const& row(Overlay which)
{
    return ROWS[static_cast<std::size_t>(which)];
}

// Each row in its enumerator's place, so a row is found by its overlay.
#define QVX_OVERLAY_PLACE(e, ...)                                                                            \
    static_assert(row(Overlay::e).which == Overlay::e, "the row of " #e " is out of place");
QVX_OVERLAYS(QVX_OVERLAY_PLACE)
#undef QVX_OVERLAY_PLACE

// No overlay takes its own place.
#define QVX_OVERLAY_NOT_SELF(e, ...)                                                                         \
    static_assert(!row(Overlay::e).replaces.has(Overlay::e), #e " replaces itself");
QVX_OVERLAYS(QVX_OVERLAY_NOT_SELF)
#undef QVX_OVERLAY_NOT_SELF

// The rows with a place in the snapshot's list (`&Row::listed`) or the stack (`&Row::stacked`), in
// that order.
template<int Row::*rank> std::vector<Overlay> ordered()
{
    std::vector<Row> rows;
    for (auto const& r : ROWS)
        if (r.*rank > 0)
            rows.push_back(r);
    std::ranges::sort(rows, {}, rank);
    std::vector<Overlay> out;
    for (auto const& r : rows)
        out.push_back(r.which);
    return out;
}

// What is open above the regions. The dialogs whose open state is the window's own are a stack in
// the order they opened; the others' state is their feature's, and the store keeps only their
// focus: the request served on the next frame and the focus to give back once they close.
class Open {
public:
    Open() { m_requests.fill(FocusRequest::none); }

    // Whether a dialog of the stack is open.
    bool is_open(Overlay which) const;
    std::span<Overlay const> stack() const { return m_stack; }
    // Opens a dialog on top (one already open keeps its place) and asks for its focus.
    void open(Overlay);
    // Opens it with the focus left where it is (a screen drawn with the dialog open).
    void show(Overlay);
    // Closes a dialog, its focus given back on the next frame; false when it was not open.
    bool close(Overlay);
    // Closes a dialog another takes the place of: its pending focus dropped, none given back.
    bool drop(Overlay);

    // The next frame's focus step of an overlay: ask for it, or drop a pending one.
    void request(Overlay which, FocusRequest request) { m_requests[slot(which)] = request; }
    // The request to serve now, and none from then on.
    FocusRequest take_request(Overlay);
    // Serves a request taken for an overlay: the focus moves in to `target`, what held it kept to
    // give back unless it was there already (with a focus sent by id and not landed yet, which the
    // registry's `keep` takes); or goes back to what was kept, as the registry finds it now, else
    // to `fallback`.
    void serve(Overlay, FocusRequest, std::optional<ui::FocusHandle> const& target,
        ui::FocusHandle const& fallback, ui::Window&, a11y::A11y const&, std::optional<std::string>& pending);
    // The focus given back when the overlay closes (a caller that gives it elsewhere takes it).
    std::optional<a11y::Return> take_return(Overlay);
    // An overlay another takes the place of: its next focus step dropped, and the focus it kept to
    // give back handed on to `by`, which gives it back in its turn when it closes; without the hand
    // over, it would give back the focus of the one it replaced, no longer drawn.
    void hand_over(Overlay replaced, Overlay by);

    // The turn in which an overlay the layer stacks was first seen open, 0 while it is closed: the
    // layer draws the open ones in the order they opened, so the one opened last is on top, however
    // the table ranks them. The layer notes what it finds open each frame.
    void note_open(Overlay which, bool open);
    std::uint64_t opened_turn(Overlay which) const { return m_turns[slot(which)]; }
    // The overlay the layer drew on top in the last frame, none when it drew none.
    std::optional<Overlay> drawn_top() const { return m_drawn_top; }
    void set_drawn_top(std::optional<Overlay> which) { m_drawn_top = which; }

    // The transient popover open, none at most times. Opening one replaces the one open; a close
    // is true when one was open, and with `which` closes only that one.
    Popover popover() const { return m_popover; }
    bool popover_is(Popover which) const { return m_popover == which; }
    void open_popover(Popover which) { m_popover = which; }
    bool close_popover() { return std::exchange(m_popover, Popover::none) != Popover::none; }
    bool close_popover(Popover which);
    // A popover's own button: opens it, or closes it when it is the one open.
    void toggle_popover(Popover which) { m_popover = m_popover == which ? Popover::none : which; }

private:
    static std::size_t slot(Overlay which) { return static_cast<std::size_t>(which); }

    std::vector<Overlay> m_stack;
    std::array<FocusRequest, overlay_count> m_requests {};
    std::array<std::optional<a11y::Return>, overlay_count> m_returns;
    // Whether the focus to give back was handed over, for the next open step to keep.
    std::array<bool, overlay_count> m_handed {};
    std::array<std::uint64_t, overlay_count> m_turns {};
    std::uint64_t m_turn = 0;
    std::optional<Overlay> m_drawn_top;
    Popover m_popover = Popover::none;
};

}
