// The overlay layer: what each overlay of the table (app/core/overlays.hpp) draws, whether it is
// open and where its focus goes, one row per `Overlay` in the table's order. The layer, the
// snapshot's list, the modal check and the focus requests all read it with the table.

#include <app/views/overlays/overlays.hpp>
// The layer still reads what is open from the root, through the regions' header.
#include <app/views/regions.hpp>

#include <app/core/rail_info.hpp>
#include <app/frame/state.hpp>

#include <app/widgets/text_field.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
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
    using FocusTarget = std::optional<ui::FocusHandle> (*)(Rooms&, RootCx&);

    struct Parts {
        Overlay which;
        bool (*open)(Rooms const&);
        // None for an overlay drawn by its own region.
        Builder build;
        FocusTarget focus;
    };

    std::optional<ui::FocusHandle> no_target(Rooms&, RootCx&)
    {
        return std::nullopt;
    }

    // The dialogs whose open state is the window's own are the store's.
    template<Overlay which> bool in_store(Rooms const& r)
    {
        return r.overlays().is_open(which);
    }

    constexpr auto parts = std::to_array<Parts>({
        { Overlay::palette, [](Rooms const& r) { return r.palette.is_open(); },
            [](Frame& f) { return f.rooms.palette.render(f); }, no_target },
        { Overlay::agent_picker, [](Rooms const& r) { return r.composer.agent_highlight().has_value(); },
            nullptr,
            [](Rooms& r, RootCx&) -> std::optional<ui::FocusHandle> {
                return r.composer.agent_picker_focus();
            } },
        { Overlay::model_picker, [](Rooms const& r) { return r.composer.model_search().has_value(); },
            nullptr, [](Rooms& r, RootCx& cx) { return field_focus(r.composer.model_search(), cx); } },
        { Overlay::history, [](Rooms const& r) { return r.history.is_open(); },
            [](Frame& f) { return f.rooms.history.render(f); },
            [](Rooms& r, RootCx& cx) { return r.history.focus_target(cx); } },
        // The shortcuts and updates dialogs draw whenever asked; the store says when they are open.
        { Overlay::shortcuts, in_store<Overlay::shortcuts>,
            [](Frame& f) -> std::optional<ui::AnyElement> {
                if (!f.rooms.overlays().is_open(Overlay::shortcuts))
                    return std::nullopt;
                return f.rooms.shortcuts.dialog(f);
            },
            [](Rooms& r, RootCx&) -> std::optional<ui::FocusHandle> { return r.shortcuts.focus_target(); } },
        { Overlay::settings, in_store<Overlay::settings>,
            [](Frame& f) { return f.rooms.settings_panel.render(f); },
            [](Rooms& r, RootCx&) -> std::optional<ui::FocusHandle> {
                return r.settings_panel.focus_target();
            } },
        { Overlay::plugins, in_store<Overlay::plugins>, [](Frame& f) { return f.rooms.plugins.dialog(f); },
            [](Rooms& r, RootCx& cx) { return r.plugins.focus_target(cx); } },
        { Overlay::mcp, in_store<Overlay::mcp>, [](Frame& f) { return f.rooms.mcp.dialog(f); },
            [](Rooms& r, RootCx&) -> std::optional<ui::FocusHandle> { return r.mcp.focus_target(); } },
        { Overlay::updates, in_store<Overlay::updates>,
            [](Frame& f) -> std::optional<ui::AnyElement> {
                if (!f.rooms.overlays().is_open(Overlay::updates))
                    return std::nullopt;
                return f.rooms.updates.dialog(f);
            },
            [](Rooms& r, RootCx&) -> std::optional<ui::FocusHandle> { return r.updates.focus_target(); } },
        { Overlay::remote, [](Rooms const& r) { return r.remote.is_open(); },
            [](Frame& f) { return f.rooms.remote.dialog(f); },
            [](Rooms& r, RootCx&) -> std::optional<ui::FocusHandle> { return r.remote.focus_target(); } },
        { Overlay::providers, [](Rooms const& r) { return r.providers.is_open(); },
            [](Frame& f) { return f.rooms.providers.dialog(f); },
            [](Rooms& r, RootCx& cx) { return r.providers.focus_target(cx); } },
        { Overlay::schedules, in_store<Overlay::schedules>,
            [](Frame& f) { return f.rooms.schedules.dialog(f); },
            [](Rooms& r, RootCx& cx) { return r.schedules.focus_target(cx); } },
        { Overlay::memory, [](Rooms const& r) { return r.memory.is_open(); }, memory_overlay, no_target },
    });

    static_assert(parts.size() == overlay_count, "one row per overlay");
    // Each row in its enumerator's place; one the layer stacks has a builder. Under the sanitizers
    // GCC does not take a function's address as a constant, so the plain build checks the builders.
#ifdef __SANITIZE_ADDRESS__
#define QVX_OVERLAY_HAS_BUILDER(e, stacked) true
#else
#define QVX_OVERLAY_HAS_BUILDER(e, stacked)                                                                  \
    ((stacked > 0) == (parts[static_cast<std::size_t>(Overlay::e)].build != nullptr))
#endif
#define QVX_OVERLAY_PARTS(e, name, context, close, escape, tab, listed, stacked, ...)                        \
    static_assert(parts[static_cast<std::size_t>(Overlay::e)].which == Overlay::e,                           \
        "the parts of " #e " are out of place");                                                             \
    static_assert(                                                                                           \
        QVX_OVERLAY_HAS_BUILDER(e, stacked), "the layer stacks " #e " exactly when it has a builder");
    QVX_OVERLAYS(QVX_OVERLAY_PARTS)
#undef QVX_OVERLAY_PARTS
#undef QVX_OVERLAY_HAS_BUILDER

    Parts const& parts_of(Overlay which)
    {
        return parts[static_cast<std::size_t>(which)];
    }

}

std::vector<ui::AnyElement> overlay_layer(Frame& f)
{
    std::vector<ui::AnyElement> out;
    // Each builder gives none while its overlay is closed. Each open one is a layer of the
    // registry's, so that the keyboard stays in the topmost: the one opened last, drawn last.
    auto order = overlays::ordered<&overlays::Row::stacked>();
    for (auto which : order)
        f.rooms.overlays().note_open(which, parts_of(which).open(f.rooms));
    std::ranges::stable_sort(order, {}, [&](Overlay o) { return f.rooms.overlays().opened_turn(o); });
    std::optional<Overlay> top;
    for (auto which : order) {
        f.services.a11y().begin_layer();
        auto e = parts_of(which).build(f);
        f.services.a11y().end_layer(e.has_value());
        if (e) {
            out.push_back(std::move(*e));
            top = which;
        }
    }
    f.rooms.overlays().set_drawn_top(top);
    // The lightbox, above everything.
    for (auto& e : f.rooms.lightbox.render(f))
        out.push_back(std::move(e));
    return out;
}

std::optional<Overlay> top_overlay(Rooms const& r, std::optional<Overlay> except)
{
    // One open and not yet seen by the layer opened this frame, after every other.
    auto turn = [&](Overlay o) {
        auto t = r.overlays().opened_turn(o);
        return t == 0 ? std::numeric_limits<std::uint64_t>::max() : t;
    };
    std::optional<Overlay> top;
    for (auto which : overlays::ordered<&overlays::Row::stacked>())
        if (which != except && overlay_open(r, which) && (!top || turn(which) > turn(*top)))
            top = which;
    return top;
}

std::optional<ui::FocusHandle> overlay_focus_target(Rooms& r, Overlay which, RootCx& cx)
{
    return parts_of(which).focus(r, cx);
}

bool overlay_open(Rooms const& r, Overlay which)
{
    return parts_of(which).open(r);
}

bool Rooms::overlay_shown(Overlay which) const
{
    return overlay_open(*this, which);
}

bool dialog_open(Rooms const& r)
{
    return std::ranges::any_of(parts, [&](Parts const& row) { return row.build && row.open(r); });
}

bool any_overlay_open(Rooms const& r)
{
    return std::ranges::any_of(parts, [&](Parts const& row) { return row.open(r); });
}

std::vector<std::string> open_overlay_names(Rooms const& r)
{
    std::vector<std::string> names;
    for (auto which : overlays::ordered<&overlays::Row::listed>())
        if (overlay_open(r, which))
            names.emplace_back(overlays::row(which).name);
    return names;
}

std::optional<ui::AnyElement> memory_overlay(Frame& f)
{
    // The standing rules and the status line are the rail's load of the engine's memory.
    auto const& info = f.rooms.rail_info();
    auto const* rules = rail::standing_rules(info);
    return f.rooms.memory.render(f,
        { rules ? std::span<std::string const>(*rules) : std::span<std::string const>(),
            rail::memory_status_line(info) });
}

}

// The snapshot's "window" entry: what the window shows beyond the view model.
base::json::Value views::window_state(Rooms const& r)
{
    base::json::Array overlays;
    for (auto& name : views::open_overlay_names(r))
        overlays.emplace_back(std::move(name));
    base::json::Object out;
    out["toast"] = r.toast ? base::json::Value(*r.toast) : base::json::Value(nullptr);
    out["overlays"] = std::move(overlays);
    auto const& confirm = r.sidebar.delete_pending();
    auto const& rename = r.sidebar.rename_field();
    out["deleteConfirm"] = confirm ? base::json::Value(*confirm) : base::json::Value(nullptr);
    out["rename"] = rename ? base::json::Value(rename->target) : base::json::Value(nullptr);
    out["focusRing"] = r.a11y().show_ring();
    out["settingsTab"] = std::string(settings_view::tab_row(r.settings_panel.tab()).slug);
    out["sending"] = r.composer.sending();
    return out;
}
