// The settings panel in a headless window with the keys bound: opened by its key, its tabs and
// controls pressed by the pointer and by the keyboard alone, and what each sends.

#include <app/model/testing.hpp>
#include <app/plugins/testing.hpp>
#include <app/settings/panel.hpp>
#include <app/shell/window_testing.hpp>

#include <api/double_test_support.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core_testing::await;
using core_testing::settle;
using core_testing::WindowFixture;
using settings_view::Tab;

// Asks the overlay store, since the panel keeps no open flag of its own. That is why a test can
// find the panel closed and still read its selected tab.
bool open(WindowFixture& f)
{
    return f.r().overlays().is_open(Overlay::settings);
}

// Presses the middle of the element and then draws a frame, so that what the caller looks up next
// already shows the result of the press.
void click(WindowFixture& f, std::string const& id)
{
    f.h.click(f.centre(id));
    f.frame();
}

// The ids of the labelled controls that begin with the prefix, in the window's tab order.
std::vector<std::string> walk(WindowFixture& f, std::string_view prefix)
{
    std::vector<std::string> out;
    // An empty prefix matches every id, so walk(f, "") gives the whole tab order.
    for (auto const& id : f.r().a11y().tab_order())
        if (id.starts_with(prefix))
            out.push_back(id);
    return out;
}

TEST(SettingsPanel, ItsKeyOpensItOnGeneralAndEscapeClosesItKeepingTheTab)
{
    WindowFixture f;
    f.frame();
    f.key("ctrl-,");
    ASSERT_TRUE(open(f));
    EXPECT_EQ(f.r().settings_panel.tab(), Tab::general);
    // Goes through the table of tabs rather than a fixed list, so a tab added to it must also get
    // its element in the list.
    for (auto const& row : settings_view::TABS)
        EXPECT_TRUE(f.element("settings-tab-" + std::string(row.slug))) << row.slug;
    // The Dark choice marks the General page: it is there now and must be gone once another tab is
    // selected.
    EXPECT_TRUE(f.element("settings-theme-Dark"));

    click(f, "settings-tab-models");
    EXPECT_EQ(f.r().settings_panel.tab(), Tab::models);
    EXPECT_FALSE(f.element("settings-theme-Dark")) << "the page is another";
    f.key("escape");
    EXPECT_FALSE(open(f));
    f.key("ctrl-,");
    EXPECT_TRUE(open(f));
    // Closing goes through the overlay store and leaves the panel object and its selected tab
    // alone, so Models is still selected here.
    EXPECT_EQ(f.r().settings_panel.tab(), Tab::models) << "the panel reopens on the last tab";

    // The close button and the backdrop close it too.
    click(f, "settings-close");
    EXPECT_FALSE(open(f));
    f.key("ctrl-,");
    // A point in the window's corner lies outside the panel and lands on the backdrop. This click
    // bypasses the helper, so the frame has to be drawn by hand.
    f.h.click({ 5, 5 });
    f.frame();
    EXPECT_FALSE(open(f));
}

TEST(SettingsPanel, ChoicesAndSwitchesChangeTheSettingsAndTheWindowAtOnce)
{
    WindowFixture f;
    // The feed is needed for the last case below: without one the check switch ignores a press.
    // The key is 43 letters and one pad, 44 base64 characters, which make 44 / 4 * 3 - 1 = 32
    // bytes.
    f.set([](Root& r) {
        model::Testing::settings(r.model()).user.font_size = 13;
        // A build with a feed, whatever this one has: a key of 32 bytes.
        r.updates.use_for_tests({ .keys = std::vector<std::string> { std::string(43, 'A') + "=" } });
    });
    f.frame();
    f.key("ctrl-,");
    EXPECT_TRUE(f.element("settings-font-S")) << "13 shows as S";

    struct Case {
        std::string id;
        std::function<bool(settings::Settings const&)> holds;
    };
    // The order matters, because all cases run in one window and each starts from what the last
    // one left. Notifications are pressed twice, going off and then on again, while the other two
    // switches start on and are pressed once. The theme ends as light and the size as 16, which
    // the checks after the loop rely on.
    std::vector<Case> const cases {
        { "settings-theme-Dark", [](auto const& s) { return s.theme == settings::ThemeMode::dark; } },
        { "settings-theme-Light", [](auto const& s) { return s.theme == settings::ThemeMode::light; } },
        { "settings-font-M", [](auto const& s) { return s.font_size == 15; } },
        { "settings-font-L", [](auto const& s) { return s.font_size == 16; } },
        { "settings-notifications", [](auto const& s) { return !s.notifications; } },
        { "settings-notifications", [](auto const& s) { return s.notifications; } },
        { "settings-keep-awake", [](auto const& s) { return !s.keep_awake; } },
        { "settings-check-updates", [](auto const& s) { return !s.check_updates; } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id);
        click(f, c.id);
        EXPECT_TRUE(c.holds(f.r().model().settings().user));
        // A choice leaves the panel open, so the next case can press its control without opening
        // it again.
        EXPECT_TRUE(open(f));
    }
    // The window draws with what was chosen: the light theme at 16 pixels.
    auto const& theme = f.h.app().global<theme::Theme>();
    // The theme the window draws with is held apart from the stored settings, so this shows that
    // the choices were applied and not only recorded.
    EXPECT_FALSE(theme.dark);
    EXPECT_EQ(theme.font_size, 16);
    ASSERT_TRUE(f.saved);
    std::optional<settings::Stored> last;
    // Empties the queue and keeps the newest save. It must still hold the size and theme chosen
    // several presses earlier, so a save carries the settings together and not just the one that
    // changed.
    while (auto s = f.saved->try_recv())
        last = std::move(*s);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->settings.font_size, 16);
    EXPECT_EQ(last->settings.theme, settings::ThemeMode::light);
}

// The room's commands: a value that changed is saved, the same value again is not; a transcript view
// chosen forgets the steps opened or closed by hand, another setting keeps them.
TEST(SettingsPanel, ItsCommandsSaveAChangedValueAndANewTranscriptViewForgetsTheOpenedSteps)
{
    using model::Command;
    using settings::SettingChange;
    WindowFixture f;
    f.frame();
    ASSERT_TRUE(f.saved);
    // Counting empties the queue, so each call reports only the saves made since the call before.
    auto saves = [&] {
        std::size_t n = 0;
        while (f.saved->try_recv())
            ++n;
        return n;
    };
    // Throws away anything saved while the window was starting, so that the first case counts only
    // its own.
    saves();
    struct Case {
        std::string name;
        Command command;
        bool saved;
        bool forgets;
    };
    // Each "again" case repeats the value set just before it, so the order must stay. Saving and
    // forgetting are independent: choosing the thinking view a second time saves nothing but still
    // forgets the steps. The last case reaches the transcript view through the general setting
    // command, which must forget them as well.
    std::vector<Case> const cases {
        { "dark theme", Command::SetSetting { { SettingChange::Theme { settings::ThemeMode::dark } } }, true,
            false },
        { "dark theme again", Command::SetSetting { { SettingChange::Theme { settings::ThemeMode::dark } } },
            false, false },
        { "thinking view", Command::SetTranscriptView { settings::TranscriptView::thinking }, true, true },
        { "thinking view again", Command::SetTranscriptView { settings::TranscriptView::thinking }, false,
            true },
        { "verbose view as a setting",
            Command::SetSetting { { SettingChange::TranscriptView { settings::TranscriptView::verbose } } },
            true, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened anew for every case, since a case that forgets would otherwise leave nothing for
        // the next one to lose.
        f.set([](Root& r) { r.transcript.set_step_open("m1:0", true); });
        f.run(c.command);
        EXPECT_EQ(saves() != 0, c.saved);
        // The step's state is optional: no value means that no choice made by hand is remembered,
        // which is different from a step closed by hand.
        EXPECT_EQ(f.r().transcript.step_open("m1:0").has_value(), !c.forgets);
    }
    EXPECT_EQ(f.r().model().settings().user.theme, settings::ThemeMode::dark);
    EXPECT_EQ(f.r().model().settings().user.transcript_view, settings::TranscriptView::verbose);
}

// A build without an update feed: the check switch is off and unavailable, and a press changes
// nothing, not even the stored setting.
TEST(SettingsPanel, WithoutAnUpdateFeedTheCheckSwitchIsOffAndUnavailable)
{
    WindowFixture f;
    // An empty key list stands for a build without a feed. The stored setting is on, so the test
    // can tell a switch that merely shows off from a setting that was turned off.
    f.set([](Root& r) {
        r.updates.use_for_tests({ .keys = std::vector<std::string> {} });
        model::Testing::settings(r.model()).user.check_updates = true;
    });
    f.frame();
    f.key("ctrl-,");
    auto sw = f.element("settings-check-updates");
    ASSERT_TRUE(sw);
    EXPECT_EQ(sw->text, "Check for updates (unavailable)");
    // The switch is still drawn with its label, but the keyboard passes over it.
    EXPECT_TRUE(walk(f, "settings-check-updates").empty()) << "out of the Tab order";
    click(f, "settings-check-updates");
    EXPECT_TRUE(f.r().model().settings().user.check_updates);
    EXPECT_TRUE(open(f));
}

TEST(SettingsPanel, TabWalksOnlyThePanelsControlsAndEnterPressesThem)
{
    WindowFixture f;
    f.set([](Root& r) {
        model::Testing::settings(r.model()).models = { { "acme/acme-small", "Acme Small", "Acme" } };
        model::Testing::settings(r.model()).model = "acme/acme-small";
    });
    f.frame();
    f.key("ctrl-,");
    auto order = walk(f, "");
    std::vector<std::string> seen;
    // Once round the panel: every step stays inside it.
    auto inside = walk(f, "settings-");
    ASSERT_FALSE(inside.empty());
    // Takes one step more than there are controls, to see the wrap. With three controls a, b and c
    // the ids seen are a, b, c, a: all but the last must equal the list, and the last must be its
    // first.
    for (std::size_t i = 0; i < inside.size() + 1; ++i) {
        f.key("tab");
        ASSERT_TRUE(f.r().model().focus().id);
        seen.push_back(*f.r().model().focus().id);
    }
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.end() - 1), inside);
    EXPECT_EQ(seen.back(), inside.front()) << "Tab goes round";
    EXPECT_EQ(inside.front(), "settings-tab-general");
    EXPECT_EQ(inside.back(), "settings-close");
    f.key("shift-tab");
    EXPECT_EQ(f.r().model().focus().id, inside.back());

    // From the keyboard alone: the Models tab, then its row.
    while (f.r().model().focus().id != "settings-tab-models")
        f.key("tab");
    f.key("enter");
    EXPECT_EQ(f.r().settings_panel.tab(), Tab::models);
    // Stops at a control of either page, so if Enter had failed to change the page the loop would
    // still end and the check below would report it.
    while (f.r().model().focus().id != "settings-theme-Dark"
        && f.r().model().focus().id != "settings-model-acme/acme-small")
        f.key("tab");
    EXPECT_EQ(f.r().model().focus().id, "settings-model-acme/acme-small");
    // The Dark choice is only on the General page, so the walk has to go back through that tab
    // first. Enter presses the tab and Space the choice, which covers both keys.
    while (f.r().model().focus().id != "settings-tab-general")
        f.key("tab");
    f.key("enter");
    while (f.r().model().focus().id != "settings-theme-Dark")
        f.key("tab");
    f.key("space");
    EXPECT_EQ(f.r().model().settings().user.theme, settings::ThemeMode::dark);
    EXPECT_TRUE(open(f));
}

TEST(SettingsPanel, TheManageButtonsCloseThePanelAndOpenTheirDialog)
{
    WindowFixture f;
    f.frame();
    f.key("ctrl-,");
    click(f, "settings-tab-account");
    EXPECT_TRUE(f.element("settings-providers"));
    click(f, "settings-providers");
    EXPECT_FALSE(open(f));
    EXPECT_TRUE(f.r().providers.is_open());
    EXPECT_TRUE(f.element("providers-search"));
    f.key("escape");
    EXPECT_FALSE(f.r().providers.is_open());
    // Had the button left the panel open beneath the dialog, it would show up again here.
    EXPECT_FALSE(open(f)) << "Escape closed only the dialog";
}

TEST(SettingsPanel, PagesReadTheViewModel)
{
    WindowFixture f;
    f.set([](Root& r) {
        // This mode has no row on the page: the list expected below holds five others, even while
        // this one is current.
        model::Testing::settings(r.model()).permission_mode = qvx_api::PermissionMode::dont_ask;
        model::Testing::settings(r.model()).models = { { "acme/acme-small", "Acme Small", "Acme" } };
    });
    f.frame();
    f.key("ctrl-,");
    click(f, "settings-tab-permissions");
    std::vector<std::string> modes;
    for (auto const& id : walk(f, "settings-mode-"))
        modes.push_back(id);
    EXPECT_EQ(modes,
        (std::vector<std::string> { "settings-mode-auto", "settings-mode-default",
            "settings-mode-acceptEdits", "settings-mode-plan", "settings-mode-bypassPermissions" }));
    click(f, "settings-tab-models");
    click(f, "settings-model-acme/acme-small");
    EXPECT_EQ(f.r().model().settings().model, "acme/acme-small") << "no session: the next one's model";
}

// The Plugins tab shows each plugin's own line, as the plugins dialog does.
TEST(SettingsPanel, ThePluginsTabShowsEachPluginsOwnLine)
{
    WindowFixture f;
    // The three rows cover a line with both version and description, with a description alone and
    // with a version alone. The dot appears only when there are two parts to join.
    f.set([](Root& r) {
        plugins::Testing::rows(r.plugins) = { { "acme-lint", "1.4.0", "Runs the linter", true },
            { "acme-fmt", std::nullopt, "Formats", false }, { "acme-docs", "2.0", std::nullopt, true } };
    });
    f.frame();
    f.key("ctrl-,");
    click(f, "settings-tab-plugins");
    auto shown = [&](std::string_view text) {
        auto texts = f.h.window().scene_text();
        // Compares the whole drawn text, so a stray separator or a missing "v" would not match.
        return std::ranges::any_of(texts, [&](auto const& t) { return t.text == text; });
    };
    for (auto text : { "v1.4.0 \u00b7 Runs the linter", "Formats", "v2.0" })
        EXPECT_TRUE(shown(text)) << text;
}

// Every tab's title is whole at each font size.
TEST(SettingsPanel, TheTabTitlesAreWholeAtEveryFontSize)
{
    // Each size gets its own window, set before its first frame. A title cut short would be drawn
    // as a different string and fail the exact comparison.
    for (int size : { 13, 15, 16 }) {
        SCOPED_TRACE(size);
        WindowFixture f;
        f.set([&](Root& r) { model::Testing::settings(r.model()).user.font_size = size; });
        f.frame();
        f.key("ctrl-,");
        auto texts = f.h.window().scene_text();
        for (auto const& row : settings_view::TABS)
            EXPECT_TRUE(std::ranges::any_of(texts, [&](auto const& t) { return t.text == row.title; }))
                << row.title;
    }
}

TEST(SettingsPanel, TheModelAndThePermissionModeReachTheEngine)
{
    // Declared before the fixture, so it is destroyed after the window that sends to it. It
    // answers the two requests the test expects: the session's change and the prompt.
    qvx_api::testing::Double d(R"({"routes": [
        {"method": "PATCH", "path": "/session/ses_1", "body": {"id":"ses_1","title":"Fix it","directory":"/p"}},
        {"method": "POST", "path": "/session/ses_1/prompt_async", "status": 204, "raw": ""}
    ]})");
    WindowFixture f;
    f.set([&](Root& r) {
        r.set_client(*d.client);
        model::SessionRow row;
        row.id = "ses_1";
        row.title = "Fix it";
        row.directory = "/p";
        model::Testing::sessions(r.model()).push_back(row);
        // With an active session, the model and mode picked in the panel apply to that session,
        // and the checks read them back through the active values.
        model::Testing::active_session_id(r.model()) = "ses_1";
        model::Testing::settings(r.model()).models
            = { { "acme/acme-small", "Acme Small", "Acme" }, { "acme/acme-large", "Acme Large", "Acme" } };
    });
    f.frame();
    f.key("ctrl-,");
    click(f, "settings-tab-models");
    click(f, "settings-model-acme/acme-large");
    click(f, "settings-tab-permissions");
    click(f, "settings-mode-plan");
    EXPECT_EQ(f.r().model().active_mode(), qvx_api::PermissionMode::plan);
    EXPECT_EQ(f.r().model().active_model(), "acme/acme-large");
    f.run(model::Command::CloseSettings {});
    EXPECT_EQ(core_testing::run(f, "set_composer", R"({"text":"hello"})"), R"({"ok":true})");
    EXPECT_EQ(core_testing::run(f, "send"), R"({"ok":true})");
    std::string patched, prompted;
    // The requests arrive asynchronously, so the loop settles and looks again until the prompt is
    // seen, giving up after 100 rounds. Every round reads the full list of requests, and the
    // latest body of each kind wins.
    for (int i = 0; i < 100 && prompted.empty(); ++i) {
        (void)settle(f);
        for (auto const& r : d.requests()) {
            auto const& o = r.as_object();
            if (o.at("method").as_string() == "PATCH")
                patched = o.at("body").as_string();
            if (o.at("path").as_string() == "/session/ses_1/prompt_async")
                prompted = o.at("body").as_string();
        }
    }
    // The two choices travel differently: the mode in the session's PATCH, the model in the body
    // of the prompt, where its id stands without the "acme/" in front.
    EXPECT_NE(patched.find(R"("permissionMode":"plan")"), std::string::npos) << patched;
    EXPECT_NE(prompted.find(R"("modelID":"acme-large")"), std::string::npos) << prompted;
}

TEST(SettingsRows, FontChoicesAndStatusTexts)
{
    struct Case {
        int size;
        std::size_t choice;
    };
    // Sizes between or beyond the offered ones still map to a choice: 12 and 14 give the first, 20
    // the last.
    for (auto c : { Case { 12, 0 }, Case { 14, 0 }, Case { 15, 1 }, Case { 16, 2 }, Case { 20, 2 } })
        EXPECT_EQ(settings_view::font_choice(c.size), c.choice) << c.size;
    EXPECT_EQ(settings_view::font_of_choice(1), 15);
    EXPECT_EQ(settings_view::status_text("needs_client_registration"), "needs client registration");
}

}
