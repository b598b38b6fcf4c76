// The DevTools endpoint of the running program under Xvfb, with real WebKitGTK pages from a local
// server this test starts: the address file, then a real protocol client (chrome-remote-interface)
// over the method table, sessions and events, and raw WebSocket frames (python3-websockets) over
// the framing edges; the 1,000-evaluation run prints its rate and the window's frame p95.

#include <tests/support/child.hpp>
#include <tests/support/desktop.hpp>
#include <tests/support/raw_server.hpp>
#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using test_support::Desktop;
using test_support::until;

// Paths and the HTML the local server answers with. In /form the body has no margin and the input
// sits at a fixed place, covering x 20 to 220 and y 20 to 50, so a protocol client can aim at it
// by viewport coordinates; (120, 35) is its centre. Each mousedown appends its coordinates to
// window.clicks, which a script evaluation can read back.
std::map<std::string, std::string> const served_pages = {
    { "/form",
        "<html><head><title>Form</title></head><body style='margin:0'>"
        "<input id='f' style='position:absolute;left:20px;top:20px;width:200px;height:30px'>"
        "<script>window.clicks = []; document.addEventListener('mousedown', (e) => "
        "clicks.push([e.clientX, e.clientY]));</script></body></html>" },
    { "/two", "<html><head><title>Two</title></head><body>two</body></html>" },
};

using test_support::request_path;

// Reads the whole file in one go. A file that cannot be opened gives an empty string, not an
// error, so callers that need the content wait for it to be non-empty.
std::string contents_of(fs::path const& p)
{
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct DevtoolsTest : test_support::XvfbTest { };

TEST_F(DevtoolsTest, AProtocolClientDrivesTheBrowsersTabs)
{
    auto client = fs::path(QVX_CDP_CLIENT);
    if (!fs::exists(client / "package.json"))
        GTEST_SKIP() << "chrome-remote-interface is not installed (scripts/install-deps)";
    // Declared before the app, so it is destroyed after it: locals go in reverse order, and the
    // pages stay served for as long as the program runs.
    test_support::RawServer server(test_support::serve_pages(served_pages));
    test_support::TempDir files;
    auto address_file = files.path() / "devtools-address";
    Desktop app(test_support::DesktopOptions { VELQUIN_DESKTOP, true, std::nullopt, std::nullopt,
        { "QVX_DEVTOOLS_FILE=" + address_file.string(), "WEBKIT_DISABLE_COMPOSITING_MODE=1",
            "WEBKIT_DISABLE_DMABUF_RENDERER=1", "LIBGL_ALWAYS_SOFTWARE=1" } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    // Existence alone is not enough: a file can be seen after its creation but before its text is
    // written, and the address is read only once below.
    ASSERT_TRUE(until([&] { return fs::exists(address_file) && !contents_of(address_file).empty(); }))
        << app.log();

    // The address file: the user's alone, exactly the address.
    auto address = contents_of(address_file);
    // regex_match must cover the whole string, so even a trailing newline fails. The port may be
    // any number; the last path part must be exactly 48 lowercase hex digits.
    EXPECT_TRUE(
        std::regex_match(address, std::regex("ws://127\\.0\\.0\\.1:[0-9]+/devtools/browser/[0-9a-f]{48}")))
        << address;
    struct stat st { };
    ASSERT_EQ(::stat(address_file.c_str(), &st), 0);
    // The mask drops the file type bits: a regular file's mode 0100600 becomes 0600, while 0644
    // would fail.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Frames are counted while a turn runs: the session is held in one by a permission card (the
    // double asks before an edit); the tabs opened before it are the session's.
    app.action("set_setting", R"({"key":"frameTiming","value":true})");
    app.action("new_session");
    // The composer text and the send need an active session, so its id must appear first.
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); })) << app.log();
    app.action("set_composer", R"({"text":"please edit the readme"})");
    app.action("send");
    EXPECT_TRUE(until([&] { return app.at("/pending/permission").is_object(); })) << app.log();
    // env sets the variable for the child alone and finds node through PATH. The call returns once
    // the client has ended, and nothing here answers the permission card meanwhile.
    auto run = test_support::run_to_end("/usr/bin/env",
        { "QVX_CDP_CLIENT=" + client.string(), "node", std::string(QVX_TESTS_DIR) + "/devtools/client.js",
            address, server.base_url() },
        "");
    std::printf("%s", run.out.c_str());
    EXPECT_EQ(run.code, 0) << run.out << app.log();
    // Frame times are printed, never asserted: a loaded machine must not fail the test.
    std::printf("frames during the turn the client drove the page in: %s, p95 %s ms\n",
        base::json::write(app.at("/perf/frames")).c_str(),
        base::json::write(app.at("/perf/frameP95Ms")).c_str());

    // A second process connects to the same address after the first client has ended.
    auto framing = test_support::run_to_end(
        "/usr/bin/python3", { std::string(QVX_TESTS_DIR) + "/devtools/framing.py", address }, "");
    std::printf("%s", framing.out.c_str());
    EXPECT_EQ(framing.code, 0) << framing.out << app.log();
    EXPECT_FALSE(app.exited()) << app.log();
}

TEST_F(DevtoolsTest, HistoryFailedLoadsAndCoveredPages)
{
    auto client = fs::path(QVX_CDP_CLIENT);
    if (!fs::exists(client / "package.json"))
        GTEST_SKIP() << "chrome-remote-interface is not installed (scripts/install-deps)";
    auto titled = [](std::string const& t) {
        return "<html><head><title>" + t + "</title></head><body>" + t + "</body></html>";
    };
    // /self assigns its own address 10 ms after each load, which loads it again and arms the next
    // timer, so the page never settles.
    test_support::RawServer server(test_support::serve_pages({ { "/plain", titled("Plain") },
        { "/links", titled("Links") }, { "/colors", titled("Colors") }, { "/long", titled("Long") },
        { "/self",
            "<html><head><title>Self</title></head><body>self<script>onload = () => setTimeout(() => "
            "{ location.href = location.href }, 10)</script></body></html>" } }));
    test_support::TempDir files;
    auto address_file = files.path() / "devtools-address";
    Desktop app(test_support::DesktopOptions { VELQUIN_DESKTOP, true, std::nullopt, std::nullopt,
        { "QVX_DEVTOOLS_FILE=" + address_file.string(), "WEBKIT_DISABLE_COMPOSITING_MODE=1",
            "WEBKIT_DISABLE_DMABUF_RENDERER=1", "LIBGL_ALWAYS_SOFTWARE=1" } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    ASSERT_TRUE(until([&] { return fs::exists(address_file) && !contents_of(address_file).empty(); }))
        << app.log();
    auto address = contents_of(address_file);
    // A port that was just free: nothing listens there.
    std::string closed;
    {
        test_support::RawServer gone(test_support::serve_pages({}));
        // Keeps what follows the last colon: a base URL ending in :40123 gives 40123.
        closed = gone.base_url().substr(gone.base_url().rfind(':') + 1);
    }
    // Runs one named scenario of pages.js in a fresh node process. A failure is recorded with
    // EXPECT, so the later steps still run.
    auto step = [&](char const* name) {
        auto run = test_support::run_to_end("/usr/bin/env",
            { "QVX_CDP_CLIENT=" + client.string(), "node", std::string(QVX_TESTS_DIR) + "/devtools/pages.js",
                address, server.base_url(), name, closed },
            "");
        std::printf("%s", run.out.c_str());
        EXPECT_EQ(run.code, 0) << run.out << app.log();
    };

    // The palette over the window: input and screenshots are refused at once.
    app.action("open_palette");
    ASSERT_TRUE(until([&] { return app.at("/palette/open") == base::json::Value(true); })) << app.log();
    step("covered");
    // The palette must be seen closed before the next step, which would otherwise still meet a
    // covered window.
    ASSERT_TRUE(test_support::press_keys(app, "Escape"));
    ASSERT_TRUE(until([&] { return app.at("/palette/open") == base::json::Value(false); })) << app.log();

    step("pages");
    // The pane shows the failed load's address and why.
    EXPECT_TRUE(until([&] { return app.text_at("/browser/status") == "error"; })) << app.log();
    EXPECT_EQ(app.text_at("/browser/url"), "http://127.0.0.1:1/nothing");
    // Only the prefix is compared; the reason after it is left open. These checks stand before the
    // "self" step, which loads another page into the browser.
    EXPECT_TRUE(app.text_at("/browser/message").starts_with("Cannot load http://127.0.0.1:1/nothing: "))
        << app.text_at("/browser/message");
    step("self");
    EXPECT_FALSE(app.exited()) << app.log();
    std::printf("LOG %s", app.log().c_str());
}

TEST_F(DevtoolsTest, TheAddressFileIsNotWrittenThroughALink)
{
    test_support::TempDir files;
    auto target = files.path() / "elsewhere";
    {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the program starts.
        std::ofstream(target) << "kept";
    }
    auto link = files.path() / "devtools-address";
    fs::create_symlink(target, link);
    Desktop app(test_support::DesktopOptions { VELQUIN_DESKTOP, true, std::nullopt, std::nullopt,
        { "QVX_DEVTOOLS_FILE=" + link.string(), "WEBKIT_DISABLE_COMPOSITING_MODE=1" } });
    ASSERT_GE(app.sock, 0) << app.log();
    // The logged refusal shows that the write was attempted. Without this wait the checks below
    // could pass merely because the program had not got that far.
    ASSERT_TRUE(until([&] {
        return app.log().find("cannot write the DevTools address to") != std::string::npos;
    })) << app.log();
    // The target keeps its text and the link is still a link, so the program neither wrote through
    // it nor replaced it with a file. The refusal does not end the program either.
    EXPECT_EQ(contents_of(target), "kept");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(app.exited());
}

}
