#pragma once

// What the root view places: the rooms of the window's features, each its own state and view,
// and the two strips the views show above the composer. `Root` (app/shell/) derives from it and
// adds what only the shell keeps; the views reach the shell through the services alone.

#include <app/browser/tabs.hpp>
#include <app/changes/changes.hpp>
#include <app/conversation/composer.hpp>
#include <app/conversation/transcript.hpp>
#include <app/core/services.hpp>
#include <app/devtools/cdp.hpp>
#include <app/dictation/dictation.hpp>
#include <app/files/files.hpp>
#include <app/history/history.hpp>
#include <app/intro/intro.hpp>
#include <app/keys/shortcuts.hpp>
#include <app/lightbox/lightbox.hpp>
#include <app/mcp/mcp.hpp>
#include <app/memory/memory.hpp>
#include <app/model/keymap.hpp>
#include <app/palette/palette.hpp>
#include <app/plugins/plugins.hpp>
#include <app/providers/providers.hpp>
#include <app/rail/rail.hpp>
#include <app/remote/remote.hpp>
#include <app/schedules/schedules.hpp>
#include <app/settings/panel.hpp>
#include <app/sidebar/sidebar.hpp>
#include <app/tasks/tasks.hpp>
#include <app/terminal/terminals.hpp>
#include <app/update/updates.hpp>

#include <ui/div.hpp>

#include <optional>
#include <string>

namespace ui {
class Window;
}

namespace views {

struct Rooms : Services {
    // The active transcript, its loading and what the window keeps of it (app/conversation/).
    conversation::Transcript transcript;
    // The session list beside the conversation (app/sidebar/).
    sidebar::Sidebar sidebar;
    tasks::Tasks tasks;
    // The plugins and skills dialog (app/plugins/).
    plugins::Plugins plugins;
    memory::Memory memory;
    // The scheduled tasks dialog (app/schedules/).
    schedules::Schedules schedules;
    // The composer, its pickers and menus, and the cards at the live end of a turn
    // (app/conversation/composer.hpp).
    conversation::Composer composer;
    keys::Shortcuts shortcuts; // the shortcuts overlay (app/keys/)
    mcp::Mcp mcp; // the MCP servers dialog (app/mcp/)
    update::Updates updates; // the updates dialog (app/update/)
    remote::Remote remote; // the remote control dialog (app/remote/)
    providers::Providers providers; // the providers dialog (app/providers/)
    settings::Panel settings_panel; // the settings panel (app/settings/)
    terminal::Terminals terminals; // the terminal pane and its terminals (app/terminal/)
    dictation::Dictation dictation; // the microphone and its text (app/dictation/)
    // The changes pane (app/changes/) and the file pane (app/files/).
    changes::Changes changes;
    files::Files files;
    intro::Intro intro; // Off unless it plays
    browser::Tabs tabs; // the built-in browser's tabs (app/browser/)
    cdp::Cdp cdp; // the DevTools protocol's targets and sessions (app/devtools/)
    // The session rail (app/rail/).
    rail::Rail rail;
    lightbox::Lightbox lightbox;
    history::History history;
    // Its key hints are the key table's.
    palette::Palette palette { keymap::label_for };

    // The toast shown over the composer, and a link of another scheme waiting for the user's
    // confirmation.
    std::optional<std::string> toast;
    std::optional<std::string> link_to_confirm;

    // The window's key actions on the root element: the keyboard's own, then the Escape and Enter
    // chains through the shell's state.
    virtual ui::Div key_actions(ui::Div root, RootCx&) = 0;

    bool overlay_shown(Overlay) const override;
    bool remote_paired() const override { return remote.paired(); }
    std::vector<mcp::McpServer> const& mcp_servers() const override { return mcp.servers(); }
    bool mcp_answered() const override { return mcp.answered(); }
    std::vector<plugins::PluginRow> const& plugin_rows() const override { return plugins.rows(); }
    std::vector<qvx_api::ProviderInfo> const& known_providers() const override { return providers.list(); }
    bool update_feed() const override { return updates.has_feed(); }
    dictation::DictationState const& dictation_state() const override { return dictation.state(); }
    std::optional<rail::RailInfo> const& rail_info() const override { return rail.info(); }
    void forget_opened_steps() override { transcript.forget_opened(); }
    void drop_review_draft() override { changes.drop_review_draft(); }

protected:
    // The focus handles come from the window.
    Rooms(ui::Window&, schedules::Tx);
    Rooms(Rooms&&) = default;
    Rooms& operator=(Rooms&&) = default;
    ~Rooms() = default;
};

// The rooms the services belong to: every services object is the shell's root, which is rooms.
inline Rooms& rooms(Services& s)
{
    return static_cast<Rooms&>(s);
}
inline Rooms const& rooms(Services const& s)
{
    return static_cast<Rooms const&>(s);
}

// Runs `fn(Rooms&, RootCx&)` inside an update of the root; false when the root is gone.
template<class F> bool update_rooms(RootLink const& link, ui::App& app, F&& fn)
{
    return link.update(app, [&](Services& s, RootCx& cx) { fn(rooms(s), cx); });
}

// The root view's frame, built each frame (render.cpp).
ui::AnyElement render(Rooms&, ui::Window&, RootCx&);
// What the window shows beyond the view model, for the "window" request: the toast, the open
// overlays, a pending delete or rename, the focus ring (overlays/layer.cpp).
base::json::Value window_state(Rooms const&);
// The link waiting for confirmation opened outside (open) or dropped (strips.cpp).
void finish_link_confirm(Rooms&, bool open, ui::Window&, RootCx&);

}
