// The overlay table: every overlay the window shows above its regions, with its name in the
// snapshot, whether it is open, its builder, its place in the stack and where its focus goes.
// The layer, the snapshot's list, the modal check and the focus requests all read it.

#include <app/views/overlays/overlays.hpp>

#include <app/frame/state.hpp>
#include <app/model/rail_info.hpp>

#include <app/widgets/text_field.hpp>

#include <algorithm>
#include <array>
#include <span>

namespace views {

namespace {

    std::optional<ui::FocusHandle> field_focus(std::optional<Editing> const& e, RootCx& cx)
    {
        if (!e)
            return std::nullopt;
        return e->field.read(cx).focus_handle;
    }

    using Builder = std::optional<ui::AnyElement> (*)(Frame&);
    using FocusTarget = std::optional<ui::FocusHandle> (*)(Root&, RootCx&);

    struct Row {
        Overlay which;
        // Its entry in the snapshot's list of open overlays; the pickers are the composer's.
        char const* name;
        // Where it comes in the snapshot's list and in the stack (a later one paints over an
        // earlier one); 0 for an overlay drawn by its own region.
        int listed;
        int stacked;
        bool (*open)(Root const&);
        Builder build;
        FocusTarget focus;
    };

    std::optional<ui::FocusHandle> no_target(Root&, RootCx&)
    {
        return std::nullopt;
    }

    constexpr auto table = std::to_array<Row>({
        { Overlay::palette, "palette", 1, 1, [](Root const& r) { return r.model.palette.open; },
            [](Frame& f) { return f.root.palette.render(f); }, no_target },
        { Overlay::agent_picker, nullptr, 0, 0, [](Root const& r) { return r.agent_highlight.has_value(); },
            nullptr,
            [](Root& r, RootCx&) -> std::optional<ui::FocusHandle> { return r.agent_picker_focus; } },
        { Overlay::model_picker, nullptr, 0, 0, [](Root const& r) { return r.picker_search.has_value(); },
            nullptr, [](Root& r, RootCx& cx) { return field_focus(r.picker_search, cx); } },
        { Overlay::history, "history", 2, 2, [](Root const& r) { return r.model.history.open; },
            [](Frame& f) { return f.root.history.render(f); },
            [](Root& r, RootCx& cx) { return r.history.focus_target(cx); } },
        { Overlay::shortcuts, "shortcuts", 3, 3, [](Root const& r) { return r.shortcuts_open; },
            [](Frame& f) -> std::optional<ui::AnyElement> {
                if (!f.root.shortcuts_open)
                    return std::nullopt;
                return f.root.shortcuts.dialog(f);
            },
            no_target },
        // Nothing draws it yet, so open_settings refuses.
        { Overlay::settings, "settings", 4, 0, [](Root const& r) { return r.settings_open; }, nullptr,
            no_target },
        { Overlay::plugins, "plugins", 5, 4, [](Root const& r) { return r.model.plugins_dialog.open; },
            [](Frame& f) { return f.root.plugins.dialog(f); },
            [](Root& r, RootCx& cx) { return r.plugins.focus_target(cx); } },
        { Overlay::mcp, "mcp", 7, 5, [](Root const& r) { return r.model.mcp_dialog.open; },
            [](Frame& f) { return f.root.mcp.dialog(f); },
            [](Root& r, RootCx&) -> std::optional<ui::FocusHandle> { return r.mcp.focus_target(); } },
        { Overlay::updates, "updates", 8, 7, [](Root const& r) { return r.updates_open; },
            [](Frame& f) -> std::optional<ui::AnyElement> {
                if (!f.root.updates_open)
                    return std::nullopt;
                return f.root.updates.dialog(f);
            },
            [](Root& r, RootCx&) -> std::optional<ui::FocusHandle> { return r.updates.focus_target(); } },
        { Overlay::remote, "remote", 9, 8, [](Root const& r) { return r.model.remote.open; },
            [](Frame& f) { return f.root.remote.dialog(f); },
            [](Root& r, RootCx&) -> std::optional<ui::FocusHandle> { return r.remote.focus_target(); } },
        { Overlay::providers, "providers", 10, 0, [](Root const& r) { return r.model.providers_dialog.open; },
            nullptr, no_target },
        { Overlay::schedules, "schedules", 6, 9, [](Root const& r) { return r.model.schedules_dialog.open; },
            [](Frame& f) { return f.root.schedules.dialog(f); },
            [](Root& r, RootCx& cx) { return r.schedules.focus_target(cx); } },
        { Overlay::memory, "memory", 11, 6, [](Root const& r) { return r.model.memory.open; }, memory_overlay,
            no_target },
    });

    static_assert(table.size() == overlay_count, "one row per overlay");
    constexpr bool in_enum_order()
    {
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].which != static_cast<Overlay>(i))
                return false;
        return true;
    }
    static_assert(in_enum_order(), "the rows follow the enum, so a row is found by its overlay");

    // The rows whose `rank` (listed or stacked) is set, in that order.
    template<int Row::*rank> std::vector<Row const*> ordered()
    {
        std::vector<Row const*> rows;
        for (auto const& row : table)
            if (row.*rank > 0)
                rows.push_back(&row);
        std::ranges::sort(rows, {}, [](Row const* row) { return row->*rank; });
        return rows;
    }

}

std::vector<ui::AnyElement> overlay_layer(Frame& f)
{
    std::vector<ui::AnyElement> out;
    // Each builder gives none while its overlay is closed.
    for (auto const* row : ordered<&Row::stacked>())
        if (auto e = row->build(f))
            out.push_back(std::move(*e));
    // The lightbox, above everything.
    for (auto& e : f.root.lightbox.render(f))
        out.push_back(std::move(e));
    return out;
}

std::optional<ui::FocusHandle> overlay_focus_target(Root& r, Overlay which, RootCx& cx)
{
    return table[static_cast<std::size_t>(which)].focus(r, cx);
}

bool overlay_open(Root const& r, Overlay which)
{
    return table[static_cast<std::size_t>(which)].open(r);
}

bool any_overlay_open(Root const& r)
{
    return std::ranges::any_of(table, [&](Row const& row) { return row.open(r); });
}

std::vector<std::string> open_overlay_names(Root const& r)
{
    std::vector<std::string> names;
    for (auto const* row : ordered<&Row::listed>())
        if (row->open(r))
            names.emplace_back(row->name);
    return names;
}

std::optional<ui::AnyElement> memory_overlay(Frame& f)
{
    // The standing rules and the status line are the rail's load of the engine's memory.
    auto const& info = f.root.model.rail_info;
    auto const* rules = rail::standing_rules(info);
    return f.root.memory.render(f,
        { rules ? std::span<std::string const>(*rules) : std::span<std::string const>(),
            rail::memory_status_line(info) });
}

}

// The snapshot's "window" entry: what the window shows beyond the view model.
base::json::Value Root::window_state() const
{
    base::json::Array overlays;
    for (auto& name : views::open_overlay_names(*this))
        overlays.emplace_back(std::move(name));
    base::json::Object out;
    out["toast"] = toast ? base::json::Value(*toast) : base::json::Value(nullptr);
    out["overlays"] = std::move(overlays);
    auto const& confirm = sidebar.delete_pending();
    auto const& rename = sidebar.rename_field();
    out["deleteConfirm"] = confirm ? base::json::Value(*confirm) : base::json::Value(nullptr);
    out["rename"] = rename ? base::json::Value(rename->target) : base::json::Value(nullptr);
    out["focusRing"] = a11y.show_ring();
    return out;
}
