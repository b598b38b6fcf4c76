// The settings panel's screens: every tab, filled from fixture states of the view model.

#include "screen.hpp"

#include <app/mcp/testing.hpp>
#include <app/model/testing.hpp>
#include <app/plugins/testing.hpp>
#include <app/providers/testing.hpp>
#include <app/settings/panel.hpp>

namespace settings_screens {
namespace {

    using screens::Stage;
    using settings_view::Tab;

    // Gives every model the tabs read a fixed content, with differing entries in each list so that
    // one screen shows several states side by side.
    void filled(Stage& s)
    {
        s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/qvx"; });
        s.session("ses_1", "Fix the header parser");
        s.set([](Root& r) {
            auto& m = r.model();
            model::Testing::server(m).status = model::ServerStatus::ready;
            model::Testing::server(m).engine
                = model::Engine { engine::Source::env, "/opt/velquin/bin/velquin", std::nullopt };
            providers::Testing::state(r.providers).list = { { "acme", "Acme", true },
                { "globex", "Globex", false }, { "initech", "Initech", false } };
            // The chosen model below must be one of these ids; it is the second, so the selection
            // is not simply the first entry.
            model::Testing::settings(m).models = { { "acme/acme-small", "Acme Small", "Acme" },
                { "acme/acme-large", "Acme Large", "Acme" } };
            model::Testing::settings(m).model = "acme/acme-large";
            model::Testing::settings(m).permission_mode = qvx_api::PermissionMode::accept_edits;
            // One server for each of three statuses, with and without a detail text. "needs_auth"
            // also has the underscore that status_text turns into a space.
            mcp::Testing::state(r.mcp).servers = { { "filesystem", "connected", std::nullopt },
                { "acmehub", "needs_auth", "ACMEHUB_TOKEN is not set" },
                { "postgres", "failed", "connection refused" } };
            // As a build with an update feed shows it: a key of 32 bytes.
            r.updates.use_for_tests({ .keys = std::vector<std::string> { std::string(43, 'A') + "=" } });
            // One plugin has a description and a true flag, the other has neither, so both forms
            // of the row are drawn.
            plugins::Testing::rows(r.plugins)
                = { { "lint-on-save", "1.4.0", "Runs the project's linter after every edit", true },
                      { "release-notes", "0.3.1", std::nullopt, false } };
        });
    }

    // Fills the state first, then opens the panel on the tab. Screens that need something
    // different change it after this call.
    void tab(Stage& s, Tab t)
    {
        filled(s);
        s.set([t](Root& r) {
            r.overlays().show(Overlay::settings);
            r.settings_panel.select(t);
        });
    }

    // The screens are registered when this constant is constructed. Each tab is listed by hand, so
    // a new tab gets no screen until a line is added here.
    screens::Add const added({
        { "settings-general", [](Stage& s) { tab(s, Tab::general); } },
        { "settings-account", [](Stage& s) { tab(s, Tab::account); } },
        { "settings-models", [](Stage& s) { tab(s, Tab::models); } },
        { "settings-permissions", [](Stage& s) { tab(s, Tab::permissions); } },
        { "settings-mcp", [](Stage& s) { tab(s, Tab::mcp); } },
        { "settings-plugins", [](Stage& s) { tab(s, Tab::plugins); } },
        { "settings-status", [](Stage& s) { tab(s, Tab::status); } },
        { "settings-shortcuts", [](Stage& s) { tab(s, Tab::shortcuts); } },
        { "settings-about", [](Stage& s) { tab(s, Tab::about); } },
        { "settings-general-no-feed",
            [](Stage& s) {
                tab(s, Tab::general);
                // Must follow tab(), whose fixture sets one key; the other way round that key
                // would replace this empty list.
                s.set([](Root& r) { r.updates.use_for_tests({ .keys = std::vector<std::string> {} }); });
            } },
        { "settings-read-only",
            [](Stage& s) {
                tab(s, Tab::general);
                s.set([](Root& r) {
                    r.set_read_only(
                        "/home/dev/.config/velquin-desktop/velquin-desktop.lock: Permission denied");
                });
            } },
        { "settings-shortcuts-large",
            [](Stage& s) {
                tab(s, Tab::shortcuts);
                // 16 is the largest size the panel's own choice stores: font_of_choice(2) is 14 +
                // 2.
                s.set([](Root& r) { model::Testing::settings(r.model()).user.font_size = 16; });
            } },
        { "settings-empty",
            [](Stage& s) {
                // Skips the fixture on purpose of showing the account tab with no providers filled
                // in.
                s.set([](Root& r) {
                    r.overlays().show(Overlay::settings);
                    r.settings_panel.select(Tab::account);
                    // A stored size beyond the three choices: font_choice(18) gives 2, so it still
                    // shows as L while the text is drawn from 18.
                    model::Testing::settings(r.model()).user.font_size = 18;
                });
            } },
    });

}

}
