// The update room in a headless root: checks against a loopback feed signed by a key made in the
// test, the events' generations, the offer's outcome, the periodic check's timing on the test's
// clocks, the banner in each state, and an update downloaded, staged, swapped in and relaunched.

#include "screen.hpp"

#include <app/model/testing.hpp>
#include <app/update/install.hpp>
#include <app/update/testing.hpp>
#include <app/update/updates.hpp>

#include <app/shell/pump.hpp>
#include <app/shell/window_testing.hpp>

#include <tests/support/child.hpp>
#include <tests/support/env_guard.hpp>
#include <tests/support/raw_server.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <thread>

namespace fs = std::filesystem;
namespace install = update::install;
using update::Status;
using update_testing::package;
using update_testing::payload;
using update_testing::TestKey;

namespace {

using namespace std::chrono_literals;

// The error the banner and the snapshot show, "" when there is none.
std::string text_of(std::optional<base::Error> const& error)
{
    return error ? error->text() : std::string();
}

// Feeds signed with this key verify in the room, because the constructor puts its public half in
// place of the built-in keys. A feed signed by another TestKey is refused.
struct Room : core_testing::WindowFixture {
    TestKey key;
    test_support::EnvGuard env;

    Room()
    {
        // Never the built-in feed, and no automation socket to skip the periodic check.
        env.set("QVX_DESKTOP_UPDATE_FEED", "http://127.0.0.1:9/unused.json");
        env.set("QVX_DESKTOP_AUTOMATION", std::nullopt);
        set([&](Root& r) {
            // Naming an install keeps detected() from looking at the machine the tests run on.
            // This one can't update, so a test that wants an installable offer calls uses() first.
            r.updates.use_for_tests({ .keys = key.keys(), .install = install::NotUpdatable { "no" } });
        });
        frame();
    }
    // Takes effect with the next check or install; an offer already shown is not worked out again.
    void uses(install::Install how)
    {
        set([&](Root& r) { r.updates.use_for_tests({ .install = std::move(how) }); });
    }
    update::UpdateInfo const& u() { return r().updates.info(); }
    // Applies the jobs' messages until the root's state passes the test (20 s at most).
    template<class F> bool until(F&& done)
    {
        for (int i = 0; i < 2000; ++i) {
            // The queue is emptied before the state is tested, so a state that lasts only between
            // two waiting messages can be passed over. Tests therefore wait for states that stay.
            while (auto m = rx->try_recv())
                handle(std::move(*m));
            if (done(r()))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::string run_named(std::string_view name, std::string_view args = "{}")
    {
        auto out = core_testing::run(*this, name, args);
        // The frame after the command lets the element lookups that follow see the state it left.
        frame();
        return out;
    }
    bool listed(std::string_view id) { return element(id).has_value(); }
};

// A feed server: each path its body, "/slow/..." answered after a while.
struct Feeds {
    // Declared before the server so that it is destroyed after it: the handler reads this map for
    // as long as the server lives. Tests fill it before the first request and leave it alone
    // afterwards.
    std::map<std::string, std::string> bodies;
    test_support::RawServer server { [this](test_support::Connection& c, int) {
        // One connection may carry several requests, so the count of connections is not a count of
        // requests. An empty request ends the loop.
        for (auto request = c.read_request(); !request.empty(); request = c.read_request()) {
            // Skips the four characters of "GET " and stops at the next space. In "GET /new.json
            // HTTP/1.1" that space is at 13, so 13 - 4 = 9 characters are taken: "/new.json".
            auto path = request.substr(4, request.find(' ', 4) - 4);
            // Long enough for a check started later to be answered first.
            if (path.starts_with("/slow"))
                std::this_thread::sleep_for(300ms);
            auto found = bodies.find(path);
            c.send(found == bodies.end() ? test_support::RawServer::reply(404, "")
                                         : test_support::RawServer::reply(200, found->second));
        }
    } };
    std::string url(std::string const& path) { return server.base_url() + path; }
};

// The address goes in without escaping, so it must hold no quote or backslash.
std::string feed_arg(std::string const& url)
{
    return R"({"feed":")" + url + R"("})";
}

update::feed::Release release(std::string version, std::vector<update::feed::Package> files = {},
    std::optional<std::string> page = std::nullopt)
{
    // The notes are never empty, so a test can tell whether outcome() copied them or left them
    // out.
    return { std::move(version), std::move(files), "notes", std::move(page) };
}

// Only the system, the processor and the kind decide whether a package is chosen. The rest is
// filler, as these packages are never downloaded.
update::feed::Package pkg(update::feed::PackageKind kind, std::string os = "linux", std::string arch = "x64")
{
    update::feed::Package p;
    p.os = std::move(os);
    p.arch = std::move(arch);
    p.kind = kind;
    p.name = "v";
    p.url = "https://d.example/v";
    p.size = 1;
    return p;
}

}

TEST(UpdateOutcome, OffersOnlyANewerReleaseAndSaysWhetherItInstallsItself)
{
    using K = update::feed::PackageKind;
    install::Install folder = install::Folder { "/a/velquin", "/a/velquin/velquin-desktop" };
    install::Install packaged = install::Packaged { "/opt/velquin/velquin-desktop" };
    install::Install fixed = install::NotUpdatable { "This copy is in /a, which you can't change." };
    struct Case {
        std::string name;
        update::feed::Release release;
        install::Install how;
        Status status;
        bool installable;
        std::optional<std::string> manual;
    };
    // Both install kinds get a release in which the other kind's package stands first, so taking
    // the first file instead of the matching one would find the wrong package. The arm64 row has
    // the right kind and system and fails on the processor alone.
    std::vector<Case> const cases = {
        { "the same version", release("0.1.3", { pkg(K::tar_gz) }), folder, Status::up_to_date, false, {} },
        { "an older version", release("v0.1.2", { pkg(K::tar_gz) }), folder, Status::up_to_date, false, {} },
        { "a folder copy's archive", release("0.1.4", { pkg(K::deb), pkg(K::tar_gz) }), folder,
            Status::available, true, {} },
        { "a packaged copy's deb", release("0.2.0", { pkg(K::tar_gz), pkg(K::deb) }), packaged,
            Status::available, true, {} },
        { "another processor only", release("0.2.0", { pkg(K::tar_gz, "linux", "arm64") }), folder,
            Status::available, false, "This release has no package for this computer." },
        { "no files", release("0.2.0"), packaged, Status::available, false,
            "This release has no package for this computer." },
        { "a copy that cannot update", release("0.2.0", { pkg(K::tar_gz) }), fixed, Status::available, false,
            "This copy is in /a, which you can't change." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto u = update::outcome("0.1.3", c.release, c.how, "x64");
        EXPECT_EQ(u.status, c.status);
        // The release's version is kept even when nothing is offered.
        EXPECT_EQ(u.version, c.release.version);
        EXPECT_EQ(u.installable, c.installable);
        EXPECT_EQ(u.manual, c.manual);
        EXPECT_FALSE(u.dismissed);
        // An offer has a page to open in every row, whether it installs itself or not; that is
        // what the main button falls back on. Without an offer the notes stay unset, although each
        // release here has some.
        if (c.status == Status::available) {
            EXPECT_TRUE(u.url.has_value());
        } else {
            EXPECT_EQ(u.notes, std::nullopt);
        }
    }
    // "dev" is no version to compare with, so even 9.0.0 is not offered.
    auto unreadable = update::outcome("dev", release("9.0.0"), folder, "x64");
    EXPECT_EQ(unreadable.status, Status::up_to_date);
    // The release's own page wins; without one, the next check expects the general download page.
    EXPECT_EQ(update::outcome("0.1.3", release("0.2.0", {}, "https://d.example/0.2.0"), folder, "x64").url,
        "https://d.example/0.2.0");
    EXPECT_EQ(
        update::outcome("0.1.3", release("0.2.0"), folder, "x64").url, std::string(update::download_page()));
}

TEST(UpdateChecks, ACheckOffersTheSignedReleaseAndOnlyTheNewestCheckCounts)
{
    Room d;
    Feeds feeds;
    // The slow feed offers the higher version on purpose: if its late answer were applied, the
    // state would read 0.3.0 instead of 0.2.0.
    feeds.bodies["/slow/old.json"] = d.key.feed(payload("0.3.0"));
    feeds.bodies["/new.json"] = d.key.feed(payload("0.2.0", package("v.tar.gz", "https://d.example/v", "x")));
    // A temporary key signs this one, so the document is well formed but its signature comes from
    // a key the room doesn't hold.
    feeds.bodies["/other-key.json"] = TestKey().feed(payload("0.2.0"));
    d.uses(install::Folder { "/a/velquin", "/a/velquin/velquin-desktop" });

    EXPECT_EQ(d.run_named("check_update", feed_arg(feeds.url("/slow/old.json"))), R"({"ok":true})");
    // Certain whatever the worker's speed, because its answer is applied only when the test
    // handles the messages.
    EXPECT_EQ(d.u().status, Status::checking);
    d.run_named("check_update", feed_arg(feeds.url("/new.json")));
    // Both checks were started, as checking is not a busy state; the second took number 2 and so
    // made the answer of the first stale.
    EXPECT_EQ(d.r().updates.updater().generation, 2u);
    ASSERT_TRUE(d.until([](Root const& r) { return r.updates.info().status == Status::available; }));
    // The slow answer of the first check comes later and is dropped.
    core_testing::settle(d);
    // Longer than the server's 300 ms delay, so the slow answer has had time to arrive and the
    // settle after it can hand it to apply().
    std::this_thread::sleep_for(400ms);
    core_testing::settle(d);
    EXPECT_EQ(d.u().version, "0.2.0");
    EXPECT_TRUE(d.u().installable);
    EXPECT_EQ(d.u().notes, "Faster start.");
    EXPECT_EQ(d.r().updates.updater().release->version, "0.2.0");
    d.frame();
    EXPECT_EQ(d.element("update-banner").value_or(a11y::ElementInfo {}).text, "Version 0.2.0 is available");
    EXPECT_TRUE(d.listed("update-install"));

    // A shown check that fails replaces the offer's state; the banner keeps the offer, as "?".
    d.run_named("check_update", feed_arg(feeds.url("/other-key.json")));
    ASSERT_TRUE(d.until([](Root const& r) { return r.updates.info().status == Status::error; }));
    EXPECT_EQ(text_of(d.u().error), "The update feed's signature does not verify; it was not used");
    d.frame();
    // The error state is built afresh and has no version, hence the mark. It has no page and is
    // not installable either, so neither of the two buttons is listed below.
    EXPECT_EQ(d.element("update-banner").value_or(a11y::ElementInfo {}).text, "Couldn't update to version ?");
    EXPECT_TRUE(d.listed("update-later"));
    EXPECT_FALSE(d.listed("update-install"));
    EXPECT_FALSE(d.listed("update-download"));
}

// The room's part of the snapshot: every field of the state the user sees.
TEST(UpdateSnapshot, WritesTheStateTheUserSees)
{
    Room d;
    base::json::Object o;
    // Set by hand to a mix no check produces, an offer with progress, to show that the fields are
    // written whatever the status is.
    d.set([&](Root& r) {
        auto& u = update::Updates::info_for_tests(r.updates);
        u.status = Status::available;
        u.version = "0.2.0";
        u.progress = 40;
        r.updates.write_snapshot(o);
    });
    // Fields without a value are written as null rather than left out, so a reader finds the same
    // keys in every state. The running version is there although no check has run.
    EXPECT_EQ(base::json::write(o.at("update")),
        R"({"status":"available","version":"0.2.0","current":"0.1.3","notes":null,"url":null,"error":null,)"
        R"("progress":40,"installable":false,"manual":null,"dismissed":false})");
}

TEST(UpdateChecks, ASilentFailureChangesNothingTheUserSees)
{
    Room d;
    d.set([](Root& r) { update::Updates::info_for_tests(r.updates).status = Status::up_to_date; });
    // Capturing starts before the check, since the line is printed when the answer is applied, and
    // ends only after the wait.
    testing::internal::CaptureStderr();
    d.with([](Root& r, ui::Window&, RootCx&) { r.updates.check(r, "http://d.example/feed.json", true); });
    ASSERT_TRUE(core_testing::await(d, "Update"));
    auto err = testing::internal::GetCapturedStderr();
    // The state never went through checking either: a silent check writes to it only when a
    // release comes back.
    EXPECT_EQ(d.u().status, Status::up_to_date);
    EXPECT_NE(
        err.find("update check: Unsupported update feed: http://d.example/feed.json\n"), std::string::npos)
        << err;

    // While a download runs, a check does nothing at all.
    d.set([](Root& r) { update::Updates::info_for_tests(r.updates).status = Status::downloading; });
    // An unchanged number shows that check() turned back before starting anything. The command
    // still answers ok, as being busy is not a refusal.
    auto generation = d.r().updates.updater().generation;
    d.run_named("check_update");
    EXPECT_EQ(d.r().updates.updater().generation, generation);
    EXPECT_EQ(d.u().status, Status::downloading);
}

// A build without a feed's key: no check asks anything, from any address, and the dialog and
// the command say why.
TEST(UpdateChecks, ABuildWithoutAFeedAsksNothingAndSaysSo)
{
    Room d;
    Feeds feeds;
    feeds.bodies["/feed.json"] = d.key.feed(payload("0.2.0"));
    // An empty list, not an absent one: leaving the field out would keep the key the fixture put
    // in.
    d.set([](Root& r) { r.updates.use_for_tests({ .keys = std::vector<std::string> {} }); });
    EXPECT_FALSE(d.r().updates.has_feed());
    // The feed is there and signed with the fixture's key, yet naming its address doesn't help,
    // because the keys are looked at before any address.
    EXPECT_EQ(d.run_named("check_update", feed_arg(feeds.url("/feed.json"))),
        R"({"ok":false,"error":"This build has no update feed"})");
    EXPECT_EQ(d.run_named("check_update"), R"({"ok":false,"error":"This build has no update feed"})");
    auto t0 = update::WallClock::time_point(std::chrono::seconds(1'900'000'000));
    EXPECT_FALSE(d.with([&](Root& r, ui::Window&, RootCx&) { return r.updates.periodic_pass(r, t0); }));
    EXPECT_EQ(d.u().status, Status::idle);
    // No attempt so far got as far as taking a number, the periodic pass included.
    EXPECT_EQ(d.r().updates.updater().generation, 0u);

    d.run_named("open_updates");
    EXPECT_EQ(
        d.element("update-status").value_or(a11y::ElementInfo {}).text, "This build has no update feed");
    // The button runs into the same refusal, so the state stays idle instead of turning to an
    // error.
    d.h.click(d.centre("update-check"));
    d.frame();
    EXPECT_EQ(d.u().status, Status::idle);
    EXPECT_FALSE(d.listed("update-dialog-install"));
    // Counted at the server, so this also covers a request whose answer would have been thrown
    // away.
    EXPECT_EQ(feeds.server.connections(), 0);

    // With a key the same command asks the feed.
    d.set([&](Root& r) { r.updates.use_for_tests({ .keys = d.key.keys() }); });
    EXPECT_EQ(d.run_named("check_update", feed_arg(feeds.url("/feed.json"))), R"({"ok":true})");
    // Either result will do: what matters is that the feed was asked and its answer accepted.
    ASSERT_TRUE(d.until([](Root const& r) {
        return r.updates.info().status == Status::up_to_date || r.updates.info().status == Status::available;
    }));
    EXPECT_EQ(feeds.server.connections(), 1);
}

TEST(UpdateChecks, ThePeriodicCheckFollowsItsClockAndTheSettings)
{
    Room d;
    // A fixed time passed in by hand, so that the day's limit can be tested without waiting and
    // without the machine's clock.
    auto t0 = update::WallClock::time_point(std::chrono::seconds(1'900'000'000));
    auto pass = [&](update::WallClock::time_point at) {
        return d.with([&](Root& r, ui::Window&, RootCx&) { return r.updates.periodic_pass(r, at); });
    };
    EXPECT_TRUE(pass(t0));
    EXPECT_FALSE(pass(t0 + 1h)); // checked within the day
    EXPECT_FALSE(pass(t0 - 1h)); // a clock set back
    // Exactly a day after t0 is enough. The two refused passes before it didn't move the time of
    // the last check, or this one would come too early.
    EXPECT_TRUE(pass(t0 + 24h));
    EXPECT_EQ(d.r().updates.updater().last_check, t0 + 24h);

    d.set([](Root& r) { model::Testing::settings(r.model()).user.check_updates = false; });
    // Three days on, the time limit no longer stands in the way, so the setting alone refuses. The
    // next refusal, by a check under way, is singled out in the same manner.
    EXPECT_FALSE(pass(t0 + 72h));
    d.set([](Root& r) {
        model::Testing::settings(r.model()).user.check_updates = true;
        // Set by hand because the passes are silent and never bring about this state themselves.
        update::Updates::info_for_tests(r.updates).status = Status::checking;
    });
    EXPECT_FALSE(pass(t0 + 72h));
    d.set([](Root& r) { update::Updates::info_for_tests(r.updates).status = Status::idle; });
    // Under automation only with a feed named.
    d.env.set("QVX_DESKTOP_AUTOMATION", "");
    // An empty address counts as none, while the empty automation variable above counts as set.
    d.env.set("QVX_DESKTOP_UPDATE_FEED", "");
    EXPECT_FALSE(pass(t0 + 72h));
    d.env.set("QVX_DESKTOP_UPDATE_FEED", "http://127.0.0.1:9/f.json");
    EXPECT_TRUE(pass(t0 + 72h));
    core_testing::settle(d);
}

TEST(UpdateChecks, TheTaskPassesFifteenSecondsAfterStartThenHourly)
{
    Room d;
    d.h.app().spawn(check_updates(d.h.window().handle())).detach();
    // One second short of the first pass; the further second below reaches the 15 exactly.
    d.h.advance_clock(14s);
    EXPECT_FALSE(d.r().updates.updater().last_check.has_value());
    d.h.advance_clock(1s);
    ASSERT_TRUE(d.r().updates.updater().last_check.has_value());
    auto generation = d.r().updates.updater().generation;
    EXPECT_EQ(generation, 1u);
    // An hour on, the day's check is done: the pass starts none.
    d.h.advance_clock(3600s);
    // The hourly pass does run, but 3600 seconds are far below the 86400 between checks, so no new
    // number is taken.
    EXPECT_EQ(d.r().updates.updater().generation, generation);
    core_testing::settle(d);
}

TEST(UpdateBanner, ShowsEachStateWithItsButtons)
{
    struct Case {
        std::string screen;
        std::string title;
        std::vector<std::string> buttons; // the banner's controls, in order
        std::string line; // a text the banner draws besides its title
    };
    std::vector<Case> const cases = {
        { "update-banner-available", "Version 0.2.0 is available", { "update-later", "update-install" },
            "Scheduled prompts run in a new session of their project." },
        { "update-banner-manual", "Version 0.2.0 is available", { "update-later", "update-download" },
            "This build isn't a packaged copy, so it can't update itself." },
        { "update-banner-downloading", "Downloading version 0.2.0\u2026 40%", {}, "" },
        { "update-banner-ready", "Version 0.2.0 is ready", { "update-later", "update-restart" },
            "Restart to finish updating. The response that is running will stop." },
        { "update-banner-installing", "Installing version 0.2.0\u2026", {}, "Velquin restarts in a moment." },
        // "Download" stands beside "Try again" for the mouse only: it is not in the list.
        { "update-banner-failed", "Couldn't update to version 0.2.0", { "update-later", "update-install" },
            "The download stopped after 6291456 of 48234496 bytes" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.screen);
        screens::Screen const* screen = nullptr;
        for (auto const& s : screens::table())
            if (s.name == c.screen)
                screen = &s;
        // Stops at a name missing from the table; going on would dereference null.
        ASSERT_NE(screen, nullptr);
        auto drawn = screens::render(*screen, screens::Look::light);
        std::optional<a11y::ElementInfo> banner;
        std::vector<std::string> buttons;
        // Gathers every update control in the order of the element list, so the comparison below
        // fails on a surplus or misplaced button as well as on a missing one.
        for (auto const& e : drawn.elements) {
            if (e.id == "update-banner")
                banner = e;
            else if (e.id.starts_with("update-"))
                buttons.push_back(e.id);
        }
        ASSERT_TRUE(banner.has_value());
        EXPECT_EQ(banner->text, c.title);
        EXPECT_EQ(banner->role, "status");
        EXPECT_EQ(buttons, c.buttons);
        auto drew = [&](std::string const& text) {
            return std::find(drawn.texts.begin(), drawn.texts.end(), text) != drawn.texts.end();
        };
        EXPECT_TRUE(drew(c.title));
        if (!c.line.empty()) {
            EXPECT_TRUE(drew(c.line)) << c.line;
        }
    }
}

TEST(UpdateBanner, LaterHidesItTheDialogStillOffersTheRestartAndAFailureIsAToast)
{
    Room d;
    d.set([](Root& r) {
        // Ready without a prepared package is enough here, since this part only looks at what is
        // drawn and never accepts the restart.
        update::Updates::info_for_tests(r.updates).status = Status::ready;
        update::Updates::info_for_tests(r.updates).version = "0.2.0";
        r.updates.use_for_tests({ .release = release("0.2.0") });
    });
    d.frame();
    EXPECT_EQ(d.element("update-later")->text, "Remind me later");
    d.run_named("dismiss_update");
    EXPECT_FALSE(d.listed("update-banner"));
    d.run_named("open_updates");
    // The dialog doesn't heed the dismissed flag; only the banner is hidden by it.
    EXPECT_EQ(d.element("update-dialog-install")->text, "Restart now");

    // An offer shown as installable whose release has no package here: the refusal is a toast.
    d.run_named("close_updates");
    d.set([](Root& r) {
        // This resets only the visible state. The release set earlier stays in the bookkeeping, so
        // install() gets past its "check for updates first" refusal and stops at the missing
        // package.
        update::Updates::info_for_tests(r.updates) = {};
        update::Updates::info_for_tests(r.updates).status = Status::error;
        update::Updates::info_for_tests(r.updates).installable = true;
    });
    d.with([](Root& r, ui::Window& w, RootCx& cx) { r.updates.clicked(r, w, cx); });
    EXPECT_EQ(d.r().toast, "Could not update: This release has no package for this computer");
    // The refusal comes before start_download(), so the state is as it was set and the toast is
    // the only trace.
    EXPECT_EQ(d.u().status, Status::error);
}

TEST(UpdateDialog, OpensInThePlaceOfThePalette)
{
    Room d;
    d.run_named("open_palette");
    // Makes sure the palette really was open, or its being closed afterwards would prove nothing.
    ASSERT_TRUE(d.r().palette.state().open);
    d.run_named("open_updates");
    EXPECT_FALSE(d.r().palette.state().open);
    EXPECT_TRUE(d.r().overlays().is_open(Overlay::updates));
    EXPECT_TRUE(d.listed("update-check"));
}

// From the feed to the new version: a signed feed on a loopback server, the check, the download
// and its checks, the staging beside a made-up application folder, the swap, the quit, and the
// relaunch helper starting the new version once the running one has ended; the next start clears
// the old download.
TEST(UpdateInstallation, AVerifiedArchiveReplacesTheFolderAndTheNewVersionRuns)
{
    test_support::TempDir tmp;
    auto marker = tmp.path() / "marker";
    auto app = tmp.path() / "apps" / "velquin";
    // Each copy can be told apart in two ways: the program writes its version to the marker when
    // run, and the engine file shows which copy is in place without running anything.
    auto write_app = [&](fs::path const& folder, std::string const& says) {
        test_support::write_file(
            folder / "velquin-desktop", "#!/bin/sh\necho " + says + " > '" + marker.string() + "'\n");
        ::chmod((folder / "velquin-desktop").c_str(), 0755);
        test_support::write_file(folder / "cli" / "engine", says);
    };
    write_app(app, "0.1.3");
    write_app(tmp.path() / "src" / "velquin-0.2.0", "0.2.0");
    auto archive = tmp.path() / "velquin-0.2.0.tar.gz";
    ASSERT_TRUE(install::run("tar", { "-czf", archive.string(), "-C", (tmp.path() / "src").string(), "." })
                    .has_value());
    // The same bytes are served and measured for the feed, so the size and the digest in the
    // signed payload match the download.
    auto bytes = test_support::read_file(archive);

    Room d;
    // Set before the first download, so that it lands in the temporary folder and not in the
    // user's cache.
    d.env.set("XDG_CACHE_HOME", (tmp.path() / "cache").string());
    Feeds feeds;
    feeds.bodies["/velquin-0.2.0.tar.gz"] = bytes;
    feeds.bodies["/latest.json"] = d.key.feed(
        payload("0.2.0", package("velquin-0.2.0-x64.tar.gz", feeds.url("/velquin-0.2.0.tar.gz"), bytes)));
    // The application that runs while the update is put in place.
    auto running = std::make_unique<test_support::Child>("/bin/sleep", std::vector<std::string> { "300" });
    d.set([&](Root& r) {
        r.updates.use_for_tests(
            { .running = running->pid(), .install = install::Folder { app, app / "velquin-desktop" } });
    });
    // An older download, cleared at the next start.
    test_support::write_file(
        tmp.path() / "cache" / "velquin-desktop" / "updates" / "0.1.2" / "old.tar.gz", "x");

    d.run_named("check_update", feed_arg(feeds.url("/latest.json")));
    ASSERT_TRUE(d.until([](Root const& r) { return r.updates.info().status == Status::available; }));
    // A turn runs: the update waits for the restart.
    d.set([](Root& r) {
        model::SessionRow row;
        row.id = "ses_1";
        row.running = true;
        model::Testing::sessions(r.model()).push_back(row);
    });
    EXPECT_EQ(d.run_named("install_update"), R"({"ok":true})");
    // The command answers before the download is done, and its events wait unhandled until the
    // loop below.
    EXPECT_EQ(d.u().status, Status::downloading);
    // Waits for the download to end rather than for ready, so a failure shows its error text at
    // once instead of running out the 20 seconds.
    ASSERT_TRUE(d.until([](Root const& r) { return r.updates.info().status != Status::downloading; }));
    ASSERT_EQ(d.u().status, Status::ready) << text_of(d.u().error);
    d.frame();
    EXPECT_TRUE(d.listed("update-restart"));
    EXPECT_FALSE(d.h.app().should_quit());

    // Restart now while the folder cannot be moved aside: refused with its name, nothing moved,
    // and "Try again" leads back to the ready state.
    ASSERT_EQ(::chmod(app.parent_path().c_str(), 0555), 0);
    {
        // Root would pass the permission check and the move would succeed. The capabilities are
        // set aside for this thread only, which is enough because finish_now() does its work
        // within the click; the block ends right after it.
        update_testing::PermissionsChecked as_user;
        d.with([](Root& r, ui::Window& w, RootCx& cx) { r.updates.clicked(r, w, cx); });
    }
    ASSERT_EQ(::chmod(app.parent_path().c_str(), 0755), 0);
    EXPECT_EQ(d.u().status, Status::error);
    EXPECT_EQ(
        text_of(d.u().error), "Cannot move " + app.string() + " aside: Permission denied (os error 13)");
    EXPECT_FALSE(d.h.app().should_quit());
    EXPECT_NE(test_support::read_file(app / "cli" / "engine").find("0.1.3"), std::string::npos);
    d.frame();
    // The failed attempt changed only the status and the error, so the offer is still installable
    // and the button is there to try again.
    ASSERT_TRUE(d.listed("update-install"));
    EXPECT_EQ(d.element("update-install").value_or(a11y::ElementInfo {}).text, "Try again");
    // The prepared update was used up by the failed attempt, so this starts a new download. The
    // session still runs, which is why it ends at ready again.
    d.h.click(d.centre("update-install"));
    d.frame();
    ASSERT_TRUE(d.until([](Root const& r) { return r.updates.info().status == Status::ready; }))
        << text_of(d.u().error);
    d.frame();
    EXPECT_TRUE(d.listed("update-restart"));

    // Restart now: the swap, then the quit.
    d.with([](Root& r, ui::Window& w, RootCx& cx) { r.updates.clicked(r, w, cx); });
    // The state stays here after success, since the application is about to quit.
    EXPECT_EQ(d.u().status, Status::installing);
    EXPECT_TRUE(d.h.app().should_quit());
    // The new folder is in place before the running version has ended; only starting it has to
    // wait, as the empty marker shows next.
    EXPECT_NE(test_support::read_file(app / "cli" / "engine").find("0.2.0"), std::string::npos);
    EXPECT_EQ(test_support::read_file(marker), "");

    // The running version ends; the helper removes the old folder and starts the new one.
    running.reset();
    // Asks for the path the old copy was moved to, so that its removal can be watched.
    auto old = install::siblings(app)->old;
    for (int i = 0; i < 2000 && test_support::read_file(marker).empty(); ++i)
        std::this_thread::sleep_for(10ms);
    // The line end comes from the script's echo. The content shows that the new copy was run, not
    // merely put in place.
    EXPECT_EQ(test_support::read_file(marker), "0.2.0\n");
    // Waited for separately, as the marker says nothing about whether the old folder is gone yet.
    for (int i = 0; i < 2000 && fs::exists(old); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(fs::exists(old));
    // The helper is this process's child: reaped here, so that nothing outlives the test.
    for (int i = 0; i < 1000 && ::waitpid(-1, nullptr, WNOHANG) >= 0; ++i)
        std::this_thread::sleep_for(10ms);

    // The next start of 0.2.0 keeps its own download and clears the older one.
    install::clean_up(install::Folder { app, app / "velquin-desktop" }, "0.2.0");
    auto updates = tmp.path() / "cache" / "velquin-desktop" / "updates";
    EXPECT_FALSE(fs::exists(updates / "0.1.2"));
    EXPECT_FALSE(fs::exists(updates / "0.2.0"));
}
