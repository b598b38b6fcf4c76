// The settings panel: the backdrop, the panel with its header, the tab list and the page of the
// selected tab, each page drawn from the view model.

#include <app/settings/panel.hpp>

#include <app/core/actions.hpp>
#include <app/frame/dialog.hpp>
#include <app/model/catalogues.hpp>
#include <app/model/choices.hpp>
#include <app/model/keymap.hpp>
#include <app/model/permission_modes.hpp>

#include <base/text.hpp>
#include <base/version.hpp>

#include <ui/window.hpp>

#include <algorithm>

namespace settings {

namespace {

    using model::Command;
    using settings_view::Tab;
    using views::command;
    using views::Frame;
    using views::Handler;

    // Tab walks the tab list, then the page's controls, then the close button.
    constexpr std::uint32_t tabs_order = 710;
    // The controls of a page share this one value, which control() uses by default. A control
    // meant to come between the tab list and the close button must stay between 710 and 730.
    constexpr std::uint32_t page_order = 720;
    // The close button is drawn in the header, ahead of the tabs, so it needs the highest value to
    // be reached last.
    constexpr std::uint32_t close_order = 730;

    // Text sizes such as 13 or 11.5 are asked of the frame through this, while paddings such as
    // px(8) are given directly.
    ui::Length sz(Frame& f, float n)
    {
        return f.sz(n);
    }

    // A control of a page, reached by Tab and pressed by Enter as by a click.
    ui::Div control(Frame& f, ui::Div element, std::string id, std::string_view role, std::string label,
        Handler handler, std::uint32_t order = page_order)
    {
        // The id and the role end up on the element for both input and accessibility. Callers pass
        // the id they gave the element itself, so the two must be kept equal when one is changed.
        return views::control(std::move(element), f, std::move(id), std::string(role), std::move(label),
            order, std::move(handler));
    }

    // Wraps a single change in a command. The control does not alter what is drawn: the page reads
    // the setting from the model again the next time it is built.
    Handler set_setting(SettingChange::Kind change)
    {
        return command(Command::SetSetting { SettingChange { std::move(change) } });
    }

    // Closes the panel, then runs the command of another dialog; both answers are dropped.
    Handler hand_over(Command next)
    {
        // The next command is captured by value, because the handler runs long after the page that
        // built it is gone, and may run more than once.
        return [next](Services& s, ui::Window& w, RootCx& cx) {
            (void)s.dispatch(Command::CloseSettings {}, Feedback::silent(), w, cx);
            (void)s.dispatch(next, Feedback::silent(), w, cx);
            // Published once after both commands, so nothing is published between closing the
            // panel and opening the other dialog.
            s.publish(w, cx);
        };
    }

    // One list of rows, the first without its divider.
    ui::Div list()
    {
        // The container merely stacks its rows and does not shrink, which leaves the scrolling to
        // the content around it. The divider is decided by the last argument of
        // settings_view::row, so a page passes true for its first row.
        return ui::div().flex_col().flex_none();
    }

    // The function given as flip turns a bool into the right kind of change. It is a plain
    // function pointer, so a lambda passed here cannot capture anything. The new value is fixed
    // when the row is drawn: a switch drawn on sends false, and a second press before the next
    // drawing sends false again instead of toggling back.
    ui::Div switch_row(Frame& f, std::string label, std::string help, std::string id, bool on,
        SettingChange::Kind (*flip)(bool))
    {
        auto sw = control(f, settings_view::switch_(id, on, f.t), id, a11y::role::switch_, label,
            set_setting(flip(!on))); // the opposite of what is drawn
        // The label may be moved here because the control above took a copy; in the other order
        // the switch would lose its spoken name. The false gives the row a divider, so a switch
        // row is not meant to open a list.
        return settings_view::row(f.t, std::move(label), std::move(help), false).child(sw.take());
    }

    ui::AnyElement theme_row(Frame& f)
    {
        auto const& user = f.services.choices().settings().user;
        // Pairs a label with the number of its ThemeMode, so that the order on screen can differ
        // from the order of the numbers.
        struct Option {
            std::uint8_t value;
            std::string_view label;
        };
        // The numbers must agree with ThemeMode, since the cast below checks nothing: if the
        // enumerators were renumbered, a button would pin another theme than its label says.
        constexpr Option themes[] = { { 1, "Light" }, { 2, "Dark" }, { 0, "System" } };
        auto theme_choice = settings_view::choice_group(f.t);
        for (auto const& o : themes) {
            // The label is part of the id, for example "settings-theme-Dark", so rewording a label
            // changes the id as well.
            auto id = "settings-theme-" + std::string(o.label);
            auto mode = static_cast<ThemeMode>(o.value);
            theme_choice.child(
                control(f, settings_view::segment(id, std::string(o.label), user.theme == mode, f.t), id,
                    a11y::role::button, std::string(o.label), set_setting(SettingChange::Theme { mode }))
                    .take());
        }
        // This is the first row of the general page, hence true and no divider.
        return settings_view::row(f.t, "Theme", "Follow the system, or pin a theme.", true)
            .child(theme_choice.take())
            .take();
    }

    ui::AnyElement font_row(Frame& f)
    {
        auto const& user = f.services.choices().settings().user;
        constexpr std::string_view sizes[] = { "S", "M", "L" };
        // The stored size is turned into an index to find the segment to mark, and font_of_choice
        // goes the other way for a press: "L" has index 2, so it sends font_of_choice(2). The
        // three labels must stay in the order of those indices.
        auto current = settings_view::font_choice(user.font_size);
        auto font_choice = settings_view::choice_group(f.t);
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            auto id = "settings-font-" + std::string(sizes[i]);
            font_choice.child(control(f, settings_view::segment(id, std::string(sizes[i]), i == current, f.t),
                id, a11y::role::button, std::string(sizes[i]),
                set_setting(SettingChange::FontSize { settings_view::font_of_choice(i) }))
                                  .take());
        }
        return settings_view::row(f.t, "Font size", "Scales the whole interface.", false)
            .child(font_choice.take())
            .take();
    }

    // Builds the page from the stored user settings. The rows are in a fixed order, and the theme
    // row has to stay on top, because it is the one drawn without a divider.
    ui::AnyElement general(Frame& f)
    {
        auto const& user = f.services.choices().settings().user;
        auto out = list();
        out.child(theme_row(f));
        out.child(font_row(f));
        out.child(switch_row(f, "Notifications", "Tell me when a turn finishes or needs an answer.",
            "settings-notifications", user.notifications, [](bool v) -> SettingChange::Kind {
                // The return type has to be written out. Without it the lambda would return
                // Notifications itself and would not convert to the function pointer that
                // switch_row takes.
                return SettingChange::Notifications { v };
            }).take());
        out.child(switch_row(f, "Keep computer awake", "While a turn is running, the computer doesn't sleep.",
            "settings-keep-awake", user.keep_awake, [](bool v) -> SettingChange::Kind {
                return SettingChange::KeepAwake { v };
            }).take());
        // Both branches use the same id for the switch. With a feed it is a control with a
        // handler; without one it is merely labelled, so a press changes nothing and the stored
        // setting is kept.
        if (f.services.update_feed()) {
            out.child(switch_row(f, "Check for updates",
                "Look for a new version when the app starts and once a day.", "settings-check-updates",
                user.check_updates, [](bool v) -> SettingChange::Kind {
                    return SettingChange::CheckUpdates { v };
                }).take());
        } else {
            // Nothing to check against: off, dimmed and inert, whatever the stored setting says.
            auto sw = views::labelled(settings_view::switch_("settings-check-updates", false, f.t)
                                          .opacity(0.5f)
                                          .cursor(ui::CursorStyle::Arrow),
                f, "settings-check-updates", std::string(a11y::role::switch_),
                "Check for updates (unavailable)");
            // The help line gives the reason in place of the usual description, as a dimmed switch
            // alone would not explain itself.
            out.child(settings_view::row(f.t, "Check for updates", "This build has no update feed.", false)
                          .child(sw.take())
                          .take());
        }
        return out.take();
    }

    // One label serves as both the visible text and the spoken name. Pressing the button leaves
    // the settings, since hand_over closes the panel before it runs the given command.
    ui::Div manage_button(Frame& f, std::string id, std::string label, Command next)
    {
        return control(f, settings_view::action_button(id, label, f.t), id, a11y::role::button, label,
            hand_over(std::move(next)));
    }

    // Lists the providers the services know, below a heading line with the connect button. That
    // line is built before the list is looked at, so a provider can be connected even when none is
    // reported.
    ui::AnyElement account(Frame& f)
    {
        auto const& providers = f.services.known_providers();
        auto out = list();
        out.child(ui::div()
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .py(ui::px(8))
                      .child(ui::div()
                                 .text_size(sz(f, 13))
                                 .font_weight(500)
                                 .text_color(f.t.text)
                                 .child(std::string("Providers"))
                                 .take())
                      .child(manage_button(
                          f, "settings-providers", "Connect a provider\u2026", Command::OpenProviders {})
                                 .take())
                      .take());
        if (providers.empty())
            out.child(settings_view::empty_text(f.t, "No providers reported yet.").take());
        // True until one row has been added. The flag is needed because the divider depends on a
        // row's place in the list and not on its content.
        bool first = true;
        for (auto const& p : providers) {
            // The provider's id takes the place of the help text, and its connected flag picks
            // both the pill's words and the pill's last argument.
            out.child(
                settings_view::row(f.t, p.name, p.id, first)
                    .child(settings_view::pill(f.t, p.connected ? "Connected" : "Not connected", p.connected)
                               .take())
                    .take());
            first = false;
        }
        return out.take();
    }

    // Draws one row for each model in the choices, and the whole row is the button that selects
    // it.
    ui::AnyElement models(Frame& f)
    {
        auto const& s = f.services.choices().settings();
        auto out = list();
        if (s.models.empty())
            out.child(settings_view::empty_text(f.t, "No models reported yet.").take());
        bool first = true;
        for (auto const& m : s.models) {
            // With no model chosen, no row is marked. The test on the optional comes first because
            // it must not be dereferenced while empty.
            bool current = s.model && *s.model == m.id;
            auto r = settings_view::row(f.t, m.name, m.provider + " \u00b7 " + m.id, first);
            // The pill has to be added before the row is moved into the control below.
            if (current)
                r.child(settings_view::pill(f.t, "Current", true).take());
            auto id = "settings-model-" + m.id;
            // A press sends just the model's id. Nothing in this handler closes the panel, unlike
            // the buttons that lead to another dialog.
            out.child(control(f, r.id(id).cursor(ui::CursorStyle::PointingHand).hover_bg(f.t.hover), id,
                a11y::role::button, m.name, command(Command::SetModel { m.id }))
                          .take());
            first = false;
        }
        return out.take();
    }

    ui::AnyElement permissions(Frame& f)
    {
        auto current = f.services.choices().settings().permission_mode;
        auto out = list();
        bool first = true;
        // The model decides which modes are offered and in which order, and mode_row supplies
        // their words, so a mode added to the menu appears here without a change to this page.
        for (auto mode : model::menu_modes()) {
            auto const& row = model::mode_row(mode);
            auto r = settings_view::row(f.t, std::string(row.label), std::string(row.description), first);
            if (mode == current)
                r.child(settings_view::pill(f.t, "Current", true).take());
            // The id is made from the mode's spelling and not from its label, so the label can be
            // reworded without changing the id.
            auto id = "settings-mode-" + std::string(mode.spelling());
            out.child(control(f, r.id(id).cursor(ui::CursorStyle::PointingHand).hover_bg(f.t.hover), id,
                a11y::role::button, std::string(row.label), command(Command::SetPermissionMode { mode }))
                          .take());
            first = false;
        }
        return out.take();
    }

    // Shows the servers and their state without controls on the rows; changing them is left to the
    // dialog behind the button at the end.
    ui::AnyElement mcp_servers(Frame& f)
    {
        auto const& servers = f.services.mcp_servers();
        auto out = list();
        if (servers.empty())
            out.child(settings_view::empty_text(f.t, "No MCP servers configured.").take());
        bool first = true;
        for (auto const& s : servers) {
            // The server's error stands where other rows have their help text. The words of the
            // pill come from status_text, but the pill's last argument is decided by the raw
            // status, which must be exactly "connected".
            out.child(settings_view::row(f.t, s.name, s.error, first)
                          .child(settings_view::pill(
                              f.t, settings_view::status_text(s.status), s.status == "connected")
                                     .take())
                          .take());
            first = false;
        }
        // Added after the rows and also when there are none, so that the manage dialog can be
        // reached from an empty page.
        out.child(
            ui::div()
                .flex_row()
                .pt(ui::px(12))
                .child(manage_button(f, "settings-mcp", "Manage servers\u2026", Command::OpenMcp {}).take())
                .take());
        return out.take();
    }

    // Has the same shape as the MCP page: rows to read, then a button to the dialog where plugins
    // are managed.
    ui::AnyElement plugins(Frame& f)
    {
        auto const& rows = f.services.plugin_rows();
        auto out = list();
        if (rows.empty())
            out.child(settings_view::empty_text(f.t, "No plugins installed.").take());
        bool first = true;
        for (auto const& p : rows) {
            // The row's own line, as the plugins dialog shows it: "v1.4.0 · Runs the linter".
            std::optional<std::string> meta;
            // An empty line becomes no line at all, so a plugin without details gets no second
            // line. The string is a local of this statement and can therefore be moved out.
            if (auto line = p.meta(); !line.empty())
                meta = std::move(line);
            out.child(
                settings_view::row(f.t, p.name, meta, first)
                    .child(settings_view::pill(f.t, p.enabled ? "Enabled" : "Disabled", p.enabled).take())
                    .take());
            first = false;
        }
        out.child(ui::div()
                      .flex_row()
                      .pt(ui::px(12))
                      .child(manage_button(
                          f, "settings-plugins", "Plugins and skills\u2026", Command::OpenPlugins {})
                                 .take())
                      .take());
        return out.take();
    }

    // Sums up in four rows what is running: the server, the engine, the MCP servers and the
    // providers. It has no controls, and its numbers are counted anew whenever the page is built.
    ui::AnyElement status(Frame& f)
    {
        auto const& m = f.services.catalogues();
        auto out = list();

        auto const& server = m.server();
        // Whatever is neither starting nor ready reads "Not running", so a status added later
        // would show those words until it gets its own.
        std::string_view state = server.status == model::ServerStatus::starting ? "Starting"
            : server.status == model::ServerStatus::ready                       ? "Running"
                                                                                : "Not running";
        // The pill's last argument is true just for ready: a starting server gets the same value
        // as a stopped one.
        out.child(settings_view::row(f.t, "Server", server.error, true)
                      .child(settings_view::pill(
                          f.t, std::string(state), server.status == model::ServerStatus::ready)
                                 .take())
                      .take());

        // Both the engine and its path can be absent, so the engine is tested before its path is
        // read. If either is missing, the row says "No engine found".
        auto const& engine = server.engine;
        auto engine_row = settings_view::row(
            f.t, "Engine", engine && engine->path ? *engine->path : std::string("No engine found"), false);
        if (engine) {
            // The last choice takes in the sources not named before it, so they read "Installed
            // CLI".
            std::string_view source = engine->source == engine::Source::env ? "From QVX_CLI_BIN"
                : engine->source == engine::Source::bundled                 ? "Bundled"
                                                                            : "Installed CLI";
            engine_row.child(settings_view::pill(f.t, std::string(source), false).take());
        }
        out.child(engine_row.take());

        auto const& servers = f.services.mcp_servers();
        // Counts the servers whose status member equals "connected", the same test the MCP page
        // uses for its pills, so the two pages agree.
        auto connected = std::ranges::count(servers, std::string("connected"), &mcp::McpServer::status);
        // With two of three servers up this reads "2 of 3 connected". With none configured it
        // reads "0 of 0 connected", and the pill's last argument is false.
        out.child(settings_view::row(f.t, "MCP servers", std::nullopt, false)
                      .child(settings_view::pill(f.t,
                          base::text::fill("{} of {} connected", std::to_string(connected),
                              std::to_string(servers.size())),
                          connected > 0)
                                 .take())
                      .take());

        // Looks at the connected flag of each provider and counts those that are true.
        auto keyed
            = std::ranges::count(f.services.known_providers(), true, &qvx_api::ProviderInfo::connected);
        out.child(settings_view::row(f.t, "Providers", std::nullopt, false)
                      .child(settings_view::pill(
                          f.t, base::text::fill("{} connected", std::to_string(keyed)), false)
                                 .take())
                      .take());
        return out.take();
    }

    // One key of a shortcut drawn as a small bordered box. It neither shrinks nor wraps, so a
    // longer key name keeps its box on one line.
    ui::Div key_cap(Frame& f, std::string text)
    {
        return ui::div()
            .flex_none()
            .px_(ui::px(6))
            .rounded(5)
            .border(1)
            .border_color(f.t.border_strong)
            .font_family(std::string(f.t.fonts.mono))
            .text_size(sz(f, 11.5f))
            .text_color(f.t.text_muted)
            .whitespace_nowrap()
            .child(std::move(text))
            .take();
    }

    ui::AnyElement shortcuts(Frame& f)
    {
        auto out = list();
        bool first = true;
        // Goes through the table of default keys, in the order of that table.
        for (auto const& row : keymap::DEFAULT_KEYS) {
            // Skipped rows do not touch the flag, so the first row that is actually drawn goes
            // without a divider even if the table began with skipped ones.
            if (row.group == keymap::KeyGroup::focused_control)
                continue;
            auto caps = ui::div().flex_row().flex_none().items_center().gap(ui::px(4));
            // A row can have several key combinations, of which the first is shown, so its list
            // must not be empty. The combination is split into caps, one box for each.
            for (auto& cap : keymap::caps(row.linux_keys.front()))
                caps.child(key_cap(f, std::move(cap)).take());
            // Built by hand instead of with settings_view::row. The label takes the width that is
            // left and is cut short when it does not fit, for which it needs the zero basis and
            // minimum width; the caps keep their full size.
            auto line = ui::div()
                            .id("settings-shortcut-" + std::string(row.action))
                            .flex_row()
                            .items_center()
                            .gap(ui::rems(1))
                            .min_h(ui::px(40))
                            .py(ui::px(6))
                            .px_(ui::px(2))
                            .child(ui::div()
                                       .truncate()
                                       .flex_grow(1)
                                       .flex_shrink(1)
                                       .flex_basis(ui::px(0))
                                       .min_w(ui::px(0))
                                       .text_size(ui::px(f.t.font_size))
                                       .text_color(f.t.text)
                                       .child(std::string(row.label))
                                       .take())
                            .child(caps.take());
            // Does for these lines what the first argument does for the rows of the other pages.
            if (!first)
                line.border_t(1).border_color(f.t.border);
            first = false;
            out.child(line.take());
        }
        return out.take();
    }

    // A bordered line with a faint label at the left and its value at the right.
    ui::Div about_fact(Frame& f, std::string label, std::string value)
    {
        return ui::div()
            .flex_row()
            .justify_between()
            .px_(ui::px(12))
            .py(ui::px(8))
            .rounded(8)
            .border(1)
            .border_color(f.t.border)
            .bg(f.t.surface_muted)
            .text_size(sz(f, 11.5f))
            .child(ui::div().text_color(f.t.text_faint).child(std::move(label)).take())
            .child(ui::div().text_color(f.t.text).child(std::move(value)).take())
            .take();
    }

    ui::AnyElement about(Frame& f)
    {
        auto const& engine = f.services.catalogues().server().engine;
        // Here just a bundled engine is told apart: one from the environment and an installed one
        // both read "Velquin CLI". The status page names those two separately. The missing engine
        // has to be tested first, because the next test reads its source.
        std::string backend = !engine                   ? "Velquin"
            : engine->source == engine::Source::bundled ? "Bundled Velquin engine"
                                                        : "Velquin CLI";
        return ui::div()
            .flex_col()
            .gap(ui::px(8))
            .p(ui::px(20))
            .child(ui::div()
                       .font_family(std::string(f.t.fonts.serif))
                       .text_size(sz(f, 19))
                       .text_color(f.t.text)
                       .child(std::string("velquin"))
                       .take())
            .child(ui::div()
                       .text_size(sz(f, 11.5f))
                       .text_color(f.t.text_muted)
                       .child("Desktop app \u00b7 version " + std::string(base::app_version))
                       .take())
            .child(
                ui::div()
                    .text_size(sz(f, 12.5f))
                    .text_color(f.t.text)
                    .child(std::string("Every turn runs through the Velquin server, in the folder you pick. "
                                       "Permissions, edits, worktrees and usage are real."))
                    .take())
            .child(about_fact(f, "Runtime", "C++ \u00b7 its own UI layer on SDL2 and cairo").take())
            .child(about_fact(f, "Backend", std::move(backend)).take())
            .take();
    }

    ui::AnyElement page(Frame& f, Tab tab)
    {
        // There is no default case, so a compiler that warns about unhandled enumerators can point
        // here when a tab is added.
        switch (tab) {
        case Tab::general:
            return general(f);
        case Tab::account:
            return account(f);
        case Tab::models:
            return models(f);
        case Tab::permissions:
            return permissions(f);
        case Tab::mcp:
            return mcp_servers(f);
        case Tab::plugins:
            return plugins(f);
        case Tab::status:
            return status(f);
        case Tab::shortcuts:
            return shortcuts(f);
        case Tab::about:
            return about(f);
        }
        // Reached just for a value that none of the cases names; the function must still return a
        // page, and the general one is used.
        return general(f);
    }

}

namespace {

    // The bar keeps its height of 44 pixels while the body below takes up the rest. The close
    // handler is the one render also gives to the backdrop.
    ui::Div header(Frame& f, Handler const& close)
    {
        auto const& t = f.t;
        auto close_button = control(f,
            controls::icon_button_sized("settings-close", t, 26)
                .child(icons::icon(icons::Icon::X, t.text_muted, 16)),
            "settings-close", a11y::role::button, "Close", close, close_order);
        return ui::div()
            .flex_row()
            .flex_none()
            .items_center()
            .justify_between()
            .h(ui::px(44))
            .px_(ui::px(16))
            .border_b(1)
            .border_color(t.border)
            .child(ui::div()
                       .text_size(sz(f, 16))
                       .font_weight(600)
                       .text_color(t.text)
                       .child(std::string("Settings"))
                       .take())
            .child(close_button.take());
    }

    // While the window saves nothing, a band under the header says so on every tab: a change made
    // here lasts only until the window closes.
    std::optional<ui::Div> read_only_band(Frame& f)
    {
        // The value is present only while nothing is saved, and it holds the reason, which the
        // band shows in brackets. Without it there is no band and the body moves up under the
        // header.
        if (!f.services.read_only())
            return std::nullopt;
        auto const& t = f.t;
        auto text = "Read-only: changes are not saved (" + *f.services.read_only() + ")";
        auto band = ui::div()
                        .id("settings-read-only")
                        .flex_none()
                        .px_(ui::px(16))
                        .py(ui::px(7))
                        .border_b(1)
                        .border_color(t.border)
                        .bg(t.danger_bg)
                        .text_color(t.danger_text)
                        .text_size(sz(f, 12.5f))
                        .line_height(1.4f)
                        .child(text);
        // The text is used a second time as the spoken label, so it must not be moved into the
        // band above. The status role marks the band as information, not as something to press.
        return views::labelled(
            std::move(band), f, "settings-read-only", std::string(a11y::role::status), text);
    }

    // The open tab's title, its subtitle when it has one, and its page.
    ui::Div content(Frame& f, Tab tab)
    {
        auto const& t = f.t;
        auto const& current = settings_view::tab_row(tab);
        // This is the part of the panel that scrolls. The zero basis and zero minimum sizes let it
        // become smaller than its page; otherwise a long list would push it past the panel's edge
        // instead of scrolling.
        auto out = ui::div()
                       .id("settings-content")
                       .flex_col()
                       .flex_grow(1)
                       .flex_shrink(1)
                       .flex_basis(ui::px(0))
                       .min_w(ui::px(0))
                       .min_h(ui::px(0))
                       .overflow_y_scroll()
                       .pt(ui::px(14))
                       .pr(ui::px(24))
                       .pb(ui::px(16))
                       .pl(ui::px(16))
                       .child(ui::div()
                                  .text_size(sz(f, 16))
                                  .font_weight(600)
                                  .line_height(1.5f)
                                  .text_color(t.text)
                                  .child(std::string(current.title))
                                  .take());
        if (!current.subtitle.empty())
            out.child(ui::div()
                          .mt(ui::px(6))
                          .text_size(sz(f, 13.5f))
                          .line_height(1.4f)
                          .text_color(t.text_muted)
                          .child(std::string(current.subtitle))
                          .take());
        // The page does not shrink, so it keeps its natural height and overflows into the
        // scrolling area.
        out.child(ui::div().flex_col().flex_none().mt(ui::px(8)).child(page(f, tab)).take());
        return out;
    }

    // The panel's box around the header and the body, which keeps presses from its backdrop.
    ui::Div panel_box(Frame& f, ui::FocusHandle const& focus, ui::Div header, ui::Div body)
    {
        auto const& t = f.t;
        auto band = read_only_band(f);
        // The fixed size is limited by the space around it: in a width of 1000 pixels the panel
        // gets 820, and from about 1220 on it has its full 1000. The handler for the left button
        // stops a press inside the panel, which would otherwise go on to the backdrop and close
        // it.
        auto box
            = ui::div()
                  .id("settings")
                  .key_context("Settings")
                  .track_focus(focus)
                  .flex_col()
                  .flex_none()
                  .w(ui::px(1000))
                  .h(ui::px(800))
                  .max_w(ui::percent(82))
                  .max_h(ui::percent(84))
                  .rounded(14)
                  .border(1)
                  .border_color(t.border)
                  .bg(t.dark ? t.surface_muted : t.surface)
                  .text_color(t.text)
                  .shadow({ ui::BoxShadow { { 0, 24 }, 70, 0, ui::Hsla { 0, 0, 0, 0.28f } } })
                  .overflow_hidden()
                  .occlude()
                  .on_mouse_down(ui::MouseButton::Left,
                      [](ui::MouseDownEvent const&, ui::Window&, ui::App& app) { app.stop_propagation(); })
                  .child(header.take());
        // The order of the children is the order on screen, so the band has to be added after the
        // header and before the body.
        if (band)
            box.child(band->take());
        return box.child(body.take());
    }

    // Covers its whole container, dims it and centres the panel. A left press that gets this far
    // was outside the panel and runs the close handler.
    ui::AnyElement backdrop(Frame& f, Handler const& close, ui::Div panel)
    {
        return ui::div()
            .id("settings-backdrop")
            .absolute()
            .inset(ui::px(0))
            .flex_row()
            .items_center()
            .justify_center()
            .bg(ui::Hsla { 0, 0, 0, 0.35f })
            .occlude()
            .on_mouse_down(ui::MouseButton::Left,
                [link = f.link, close](ui::MouseDownEvent const&, ui::Window& w, ui::App& app) {
                    // The link and the handler were captured by value, as the frame is a reference
                    // that will not outlive the drawing.
                    views::dialog::run_on(link, close, w, app);
                })
            .child(panel.take())
            .take();
    }

}

// 212 pixels at the base size, growing with the titles' size so that none is cut.
ui::Div Panel::tab_list(Frame& f)
{
    auto const& t = f.t;
    // The maximum keeps the list from getting narrower than 212 when the text is smaller: a scaled
    // width of 190 gives 212, and one of 240 stays 240. The single rounded corner is 13, the
    // panel's 14 less its border of 1, so the background follows the inside of the edge.
    auto tabs = ui::div()
                    .flex_col()
                    .flex_none()
                    .gap(ui::px(1))
                    .w(ui::px(std::max(212.f, t.scaled(212))))
                    .h_full()
                    .py(ui::px(12))
                    .px_(ui::px(14))
                    .bg(t.bg)
                    .border_r(1)
                    .border_color(t.border)
                    .radii({ 0, 0, 0, 13 });
    for (auto const& row : settings_view::TABS) {
        auto id = "settings-tab-" + std::string(row.slug);
        auto tab = row.tab;
        // Choosing a tab is the panel's own state and not a command to the model. The handler
        // holds a pointer to this panel, which must therefore outlive the elements drawn from it.
        Handler select = [this, tab](Services&, ui::Window& w, RootCx&) {
            m_tab = tab;
            // No command runs here, so the window has to be told to draw again, or the old page
            // would stay visible.
            w.refresh();
        };
        tabs.child(control(f, settings_view::tab_button(row, row.tab == m_tab, t), id, a11y::role::button,
            std::string(row.title), std::move(select), tabs_order)
                       .take());
    }
    return tabs;
}

// Builds the whole panel afresh for a frame, from the inside out, and returns nothing while the
// settings overlay is closed. The selected tab is not reset here, so the same panel object opens
// again on the tab it last showed.
std::optional<ui::AnyElement> Panel::render(Frame& f)
{
    if (!f.services.overlays().is_open(Overlay::settings))
        return std::nullopt;
    // One handler serves the close button, the CloseSettings action and a press on the backdrop,
    // so the three ways out behave alike.
    auto close = command(Command::CloseSettings {});
    auto top = header(f, close);
    auto tabs = tab_list(f);
    auto shown = content(f, m_tab);
    auto body = ui::div()
                    .flex_row()
                    .flex_grow(1)
                    .flex_shrink(1)
                    .flex_basis(ui::px(0))
                    .min_h(ui::px(0))
                    .child(tabs.take())
                    .child(shown.take());
    auto panel = panel_box(f, m_focus, std::move(top), std::move(body));
    panel = views::dialog::on_action<actions::CloseSettings>(std::move(panel), f, close);
    // The prefix has to match the ids of the controls inside. Those in this file begin with
    // "settings-", and a new one should too if Tab is to reach it within the panel.
    panel = views::dialog::tab_within(std::move(panel), f, "settings-");
    // This must be the focus handle that panel_box tracks, so that the focus taken over here
    // belongs to the panel being drawn.
    views::adopt(f, "settings", 800, m_focus);
    panel = views::labelled(std::move(panel), f, "settings", std::string(a11y::role::dialog), "Settings");
    // The backdrop goes on last, around the finished dialog, so the dialog's name, role and key
    // handling stay on the panel itself.
    return backdrop(f, close, std::move(panel));
}

}
