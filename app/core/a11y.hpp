#pragma once

// The window's registry of labelled controls. Every frame each control registers its id, role
// and label (recorded with its bounds while visible) and, when focusable, keeps a focus handle
// across frames under its id and takes a place in the tab order by an order key. The registry
// drives Tab and Shift-Tab, the keyboard focus ring, and the automation socket's element list.

#include <app/core/shared.hpp>

#include <api/view_state.hpp>

#include <ui/element.hpp>
#include <ui/focus.hpp>
#include <ui/geometry.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace a11y {

// The closed set of roles an element list names.
namespace role {
    inline constexpr std::string_view button = "button", input = "input", heading = "heading",
                                      dialog = "dialog", status = "status", row = "row", group = "group",
                                      log = "log", img = "img", region = "region", switch_ = "switch";
}

using Published = std::shared_ptr<Shared<std::vector<ElementInfo>>>;

// Where the keyboard goes back to once a dialog that took it closes: the handle that held it, and
// the control's id when it was a labelled one, by which a control drawn anew is found again.
struct Return {
    std::optional<ui::FocusHandle> handle;
    std::optional<std::string> id;
};

class A11y {
public:
    // The published list is the one the automation socket reads.
    explicit A11y(Published published = std::make_shared<Shared<std::vector<ElementInfo>>>());

    // The control's handle, made on first use and kept while it registers every frame; placed in
    // this frame's tab order.
    ui::FocusHandle focus(std::string_view id, std::uint32_t order);
    // For a control that owns its handle (a text field): stored under the id, then placed.
    void adopt(std::string_view id, std::uint32_t order, ui::FocusHandle handle);
    void place(std::string_view id, std::uint32_t order);
    // A list's rows placed at once, `ids[i]` at rank i + 1 under `order` (an empty id is no row;
    // `skipped` ones are left out): no look-up a row a frame. A row's handle is made when the row
    // is drawn (`focus`) or asked for (`handle`), and kept while the list is placed. The ids stay
    // as they are while placed; a new list of them is indexed once.
    void place_run(std::shared_ptr<std::vector<std::string> const> ids, std::uint32_t order,
        std::vector<std::string> skipped = {});

    // Registrations between the two belong to a dialog drawn over the window; a dialog that drew
    // nothing leaves no layer. While one was drawn, the tab order is the topmost one's alone, so
    // that nothing behind it takes the focus.
    void begin_layer();
    void end_layer(bool drawn);
    // The layer registrations go to now. A dialog's list draws its rows after the dialog's layer
    // has ended, and registers them in it again.
    std::size_t layer() const { return m_layer; }
    void set_layer(std::size_t layer) { m_layer = layer; }
    // Whether a dialog's layer was drawn in this frame so far (between frames: in the last one).
    bool layered() const { return m_top_layer != 0; }
    // Whether the control was placed behind the topmost dialog and not in it.
    bool behind_layer(std::string_view id) const;
    // Registrations from here on sort within their order key by this rank (a list's row number,
    // from 1), so a list's rows keep the list's order whatever order they are drawn in; 0 ends it.
    void set_rank(std::size_t rank) { m_rank = rank; }

    // The id whose handle is the focused one.
    std::optional<std::string> focused_id(std::optional<ui::FocusHandle> const& focused) const;
    std::optional<ui::FocusHandle> handle(std::string_view id) const;
    // What holds the keyboard as a dialog takes it, kept to give back: the control a focus sent by
    // id (`pending`) is bound for, that focus taken since the dialog's comes after it, else the
    // focused handle; none when nothing holds it.
    std::optional<Return> keep(
        std::optional<std::string>& pending, std::optional<ui::FocusHandle> focused) const;
    // The handle a dialog gives the keyboard back to, between frames: a labelled control's as the
    // last frame registered it (a frame without the control dropped the one kept, the next made
    // another), none once it is gone; else the one kept.
    std::optional<ui::FocusHandle> back(Return const& kept) const;

    // The invisible child of a labelled control that records it at prepaint and draws its ring.
    ui::AnyElement probe(std::string id, std::string_view role, std::string label,
        std::optional<ui::FocusHandle> focus, ui::Hsla ring_color) const;
    // The root's last child: publishes the frame's records when they differ from the published ones.
    ui::AnyElement commit() const;
    // The same step, for callers that run it themselves.
    void publish() const;

    // First thing in a frame: drops the handles of ids the last frame did not register.
    void prune();
    // The ids in navigation order: by order key, rank, then registration; each id once; only the
    // topmost dialog's while one is drawn.
    std::vector<std::string> tab_order() const;

    bool show_ring() const { return *m_ring; }
    void set_show_ring(bool on) { *m_ring = on; }
    Published const& published() const { return m_published; }

private:
    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const { return std::hash<std::string_view> {}(id); }
    };
    struct Held {
        ui::FocusHandle handle;
        mutable bool kept = false; // by the prune under way
    };
    struct Run {
        std::shared_ptr<std::vector<std::string> const> ids;
        std::uint32_t order = 0;
        std::size_t sequence = 0;
        std::size_t layer = 0;
        std::vector<std::string> skipped;
    };
    // The row of `id` in a run placed in this frame (or the last, between frames), or none.
    Run const* run_of(std::string_view id) const;
    struct Placed {
        std::uint32_t order = 0;
        std::size_t rank = 0;
        std::size_t sequence = 0;
        // Its handle's key in m_handles, else a string of m_unheld: no copy a frame for each of
        // thousands of rows.
        std::string_view id;
        std::size_t layer = 0;
        // The id's handle, when it had one as it was placed: a node of m_handles, which only a
        // prune erases, after it has read this.
        Held* held = nullptr;
    };
    void record(std::string_view id, std::uint32_t order, Held* held);
    std::shared_ptr<std::vector<ElementInfo>> m_frame = std::make_shared<std::vector<ElementInfo>>();
    Published m_published;
    std::shared_ptr<bool> m_ring = std::make_shared<bool>(false);
    // Hashed: a list of thousands of rows looks each row's id up every frame.
    // Mutable: a run's row is given its handle when it is first asked for.
    mutable std::unordered_map<std::string, Held, IdHash, std::equal_to<>> m_handles;
    std::vector<Placed> m_placed;
    std::vector<Run> m_runs;
    // Each placed run's rows by id, built once for a list of ids and kept while it is placed.
    struct Index {
        std::shared_ptr<std::vector<std::string> const> ids;
        std::unordered_map<std::string_view, std::size_t> rows;
    };
    mutable std::vector<Index> m_indexes;
    std::unordered_map<std::string_view, std::size_t> const& index_of(Run const&) const;
    std::deque<std::string> m_unheld; // the ids placed without a handle, until the prune
    std::size_t m_rank = 0;
    // The layer registrations go to (0: the window's own), the last one begun, the topmost drawn.
    std::size_t m_layer = 0, m_layers = 0, m_top_layer = 0;
};

enum class Direction : std::uint8_t { forward, backward };
// The id after (or before) the current one, wrapping; from nothing or an unknown id the first
// (or the last); none for an empty order.
std::optional<std::string> step(
    std::span<std::string const> order, std::optional<std::string> const& current, Direction direction);

}
