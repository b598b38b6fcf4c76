#include <app/update/install.hpp>
#include <app/update/testing.hpp>

#include <tests/support/raw_server.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace fs = std::filesystem;
namespace install = update::install;
using test_support::RawServer;
using test_support::TempDir;

namespace {

update::feed::Package package_of(std::string_view bytes, std::string url)
{
    update::feed::Package p;
    p.os = "linux";
    p.arch = "x64";
    p.name = "velquin-0.2.0.tar.gz";
    p.url = std::move(url);
    p.size = bytes.size();
    p.kind = update::feed::PackageKind::tar_gz;
    auto hex = update_testing::sha256_hex(bytes);
    for (std::size_t i = 0; i < 32; ++i)
        p.sha256[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return p;
}

struct Fetched {
    base::Expected<fs::path> result;
    std::vector<int> progress;
};

Fetched fetch(update::feed::Package const& p, fs::path const& folder)
{
    Fetched out;
    out.result
        = install::download({ p, folder, [&](std::uint8_t percent) { out.progress.push_back(percent); } });
    return out;
}

}

TEST(UpdateDownload, StreamsVerifiesAndKeepsThePackage)
{
    TempDir tmp;
    std::string bytes(200, 'p');
    // The body in two halves, so that the progress shows both.
    RawServer server([&](test_support::Connection& c, int) {
        c.read_request();
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n" + bytes.substr(0, 100));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.send(bytes.substr(100));
    });
    auto p = package_of(bytes, server.base_url() + "/v.tar.gz");
    auto folder = tmp.path() / "updates" / "0.2.0";
    auto got = fetch(p, folder);
    ASSERT_TRUE(got.result.has_value()) << got.result.error().text();
    EXPECT_EQ(*got.result, folder / "velquin-0.2.0.tar.gz");
    EXPECT_EQ(test_support::read_file(*got.result), bytes);
    EXPECT_FALSE(fs::exists(folder / "velquin-0.2.0.tar.gz.part"));
    EXPECT_EQ(got.progress.back(), 100);
    EXPECT_EQ(test_support::header(server.requests().at(0), "User-Agent"), "velquin-desktop/0.1.3");

    // A verified copy is used again without a request; one with the wrong bytes is fetched again.
    auto again = fetch(p, folder);
    ASSERT_TRUE(again.result.has_value());
    EXPECT_EQ(again.progress, std::vector<int> { 100 });
    EXPECT_EQ(server.requests().size(), 1u);
    test_support::write_file(folder / "velquin-0.2.0.tar.gz", std::string(200, 'x'));
    auto replaced = fetch(p, folder);
    ASSERT_TRUE(replaced.result.has_value());
    EXPECT_EQ(test_support::read_file(folder / "velquin-0.2.0.tar.gz"), bytes);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(UpdateDownload, RefusesWhatTheSignedFeedDoesNotSay)
{
    std::string bytes(1024, 'p');
    RawServer server([&](test_support::Connection& c, int) {
        auto request = c.read_request();
        auto path = request.substr(4, request.find(' ', 4) - 4);
        auto body_with = [&](std::string const& length, std::string const& body) {
            c.send("HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n" + body);
        };
        if (path == "/plus")
            body_with("+1024", bytes);
        else if (path == "/minus")
            c.send("HTTP/1.1 200 OK\r\nContent-Length: -1024\r\nConnection: close\r\n\r\n" + bytes);
        else if (path == "/short-length")
            body_with("1023", bytes.substr(1));
        else if (path == "/larger")
            c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + bytes + "x");
        else if (path == "/truncated")
            body_with("1024", bytes.substr(0, 600));
        else if (path == "/closed-early")
            c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + bytes.substr(0, 600));
        else if (path == "/wrong-bytes")
            body_with("1024", std::string(1024, 'q'));
        else
            c.send(RawServer::reply(500, "down"));
    });
    auto base = server.base_url();

    for (auto path : { "/plus" }) {
        SCOPED_TRACE(path);
        TempDir tmp;
        auto got = fetch(package_of(bytes, base + path), tmp.path());
        EXPECT_TRUE(got.result.has_value()) << got.result.error().text();
    }

    // A download cut short is lost on the way, one the feed does not vouch for damaged.
    using Kind = base::ErrorKind;
    struct Case {
        std::string path;
        std::string error; // a prefix
        Kind kind;
    };
    Case const cases[] = {
        { "/short-length", "The download is 1023 bytes, not the 1024 the update feed says", Kind::damaged },
        { "/larger", "The download is larger than the update feed says", Kind::damaged },
        { "/truncated", "The download stopped after 600 of 1024 bytes", Kind::lost },
        { "/closed-early", "The download stopped after 600 of 1024 bytes", Kind::lost },
        { "/wrong-bytes", "The download's SHA-256 doesn't match the update feed, so it was not installed",
            Kind::damaged },
        { "/error", "The download answered HTTP 500", Kind::refused },
        // The HTTP client itself refuses a negative length, before any byte is written.
        { "/minus", "Cannot download the update: ", Kind::other },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        TempDir tmp;
        auto got = fetch(package_of(bytes, base + c.path), tmp.path());
        ASSERT_FALSE(got.result.has_value());
        EXPECT_TRUE(got.result.error().text().starts_with(c.error)) << got.result.error().text();
        EXPECT_EQ(base::kind_name(got.result.error().kind()), base::kind_name(c.kind));
        // Nothing of a refused download stays.
        for (auto const& left : fs::directory_iterator(tmp.path()))
            ADD_FAILURE() << "left behind: " << left.path();
    }

    TempDir tmp;
    auto not_https = fetch(package_of(bytes, "http://d.example/v.tar.gz"), tmp.path());
    EXPECT_EQ(not_https.result.error().text(), "The update's URL is not HTTPS: http://d.example/v.tar.gz");
    auto unreachable
        = fetch(package_of(bytes, "http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/v"),
            tmp.path());
    EXPECT_TRUE(unreachable.result.error().text().starts_with("Cannot download the update: "))
        << unreachable.result.error().text();
    EXPECT_EQ(base::kind_name(unreachable.result.error().kind()), "unreachable");
    // The cause below is the HTTP client's own words.
    EXPECT_EQ(unreachable.result.error().step(), "Cannot download the update");
}

TEST(UpdateDownload, ReportsEachWholePercentOnce)
{
    TempDir tmp;
    std::string one = "x";
    RawServer server([&](test_support::Connection& c, int) {
        c.read_request();
        c.send(RawServer::reply(200, one));
    });
    auto got = fetch(package_of(one, server.base_url() + "/one"), tmp.path());
    ASSERT_TRUE(got.result.has_value());
    EXPECT_EQ(got.progress, std::vector<int> { 100 });
}
