#include <app/core/http.hpp>
#include <app/update/feed.hpp>
#include <app/update/install.hpp>
#include <app/update/testing.hpp>
#include <app/update/version.hpp>

#include <tests/support/child.hpp>
#include <tests/support/env_guard.hpp>
#include <tests/support/raw_server.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

using update_testing::json_string;
using update_testing::package;
using update_testing::payload;
using update_testing::TestKey;

namespace {

constexpr std::string_view digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string entry(std::string_view fields)
{
    return R"({"os":"linux","arch":"x64","kind":"tar.gz","name":"v.tar.gz","url":"https://d.example/v.tar.gz",)"
        + std::string(fields) + "}";
}

}

TEST(UpdateVersion, ReadsThreeNumbersAndNothingElse)
{
    using V = update::Version;
    struct Case {
        std::string_view text;
        std::optional<V> read;
    };
    Case const cases[] = {
        { "1.2.3", V { 1, 2, 3 } },
        { " 1.2 ", V { 1, 2, 0 } },
        { "2", V { 2, 0, 0 } },
        { "vV2.1", V { 2, 1, 0 } },
        { "1.2.3-beta.1", V { 1, 2, 3 } },
        { "1.2.3+build.7", V { 1, 2, 3 } },
        { "18446744073709551615", V { 18446744073709551615ULL, 0, 0 } },
        { "1.2.3.4", std::nullopt },
        { "1..3", std::nullopt },
        { "1.2.", std::nullopt },
        { "", std::nullopt },
        { "vvv", std::nullopt },
        { "1.2a.3", std::nullopt },
        { "18446744073709551616", std::nullopt },
        { "+1.2", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(update::parse_version(c.text), c.read);
    }
    EXPECT_LT(*update::parse_version("0.1.3"), *update::parse_version("0.1.10"));
}

TEST(UpdateFeed, AllowsHttpsAndThisComputerOnly)
{
    struct Case {
        std::string_view url;
        bool allowed;
    };
    Case const cases[] = {
        { "https://d.example/latest.json", true },
        { "https://x", true },
        { "https://", false },
        { "HTTPS://d.example/latest.json", false },
        { "ftp://d.example/latest.json", false },
        { "file:///etc/passwd", false },
        { "http://localhost/feed", true },
        { "http://localhost:8080/feed", true },
        { "http://127.0.0.1:9/feed?x", true },
        { "http://[::1]/feed", true },
        { "http://[::1]:81#x", true },
        { "http://localhost.d.example/feed", false },
        { "http://localhostx/feed", false },
        { "http://d.example/feed", false },
        { "http://user@localhost/feed", false },
        // The host is the one an HTTP client reaches: user information is refused, whatever it says.
        { "http://127.0.0.1:1@remote-host.invalid/feed.json", false },
        { "http://localhost@d.example/feed", false },
        { "http://127.0.0.1:80@[::1]/feed", false },
        { "https://ada:secret@d.example/latest.json", false },
        { "http://127.0.0.1\\@d.example/feed", false },
        { "http://127.0.0.1#@d.example/feed", true },
        { "http://127.0.0.1/@d.example/feed", true },
        { "http://127.0.0.1:8:8/feed", false },
        { "http://[::1]x/feed", false },
        { "http://127.1/feed", false },
        { "http://localhos%74/feed", false },
        { "http://[0:0:0:0:0:0:0:1]:8/feed", true },
        { "http://[::2]/feed", false },
        { "http://127.0.0.1 /feed", false },
        { "http:///feed", false },
        { "http://", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(update::feed::allowed_url(c.url), c.allowed);
    }
}

TEST(UpdateFeed, RefusesEveryFaultWithItsSentence)
{
    TestKey key;
    TestKey other;
    auto good_payload = payload("0.2.0", entry(R"("size":10,"sha256":")" + std::string(digest) + R"(")"));
    auto signed_by = [&](TestKey const& k, std::string const& text) { return k.feed(text); };
    auto with_package = [&](std::string_view fields) { return key.feed(payload("0.2.0", entry(fields))); };
    std::string sha = R"("sha256":")" + std::string(digest) + R"(")";

    struct Case {
        std::string name;
        std::string body;
        std::string error; // the whole error text; one that ends in ": " is its beginning
    };
    std::vector<Case> const cases = {
        { "empty body", "", "The update feed is not a signed feed: " },
        { "trailing data", key.feed(good_payload) + " x", "The update feed is not a signed feed: " },
        { "no signatures member", R"({"signed":"{}"})",
            "The update feed is not a signed feed: missing field `signatures`" },
        { "duplicate signed member", R"({"signed":"{}","signed":"{}","signatures":[]})",
            "The update feed is not a signed feed: duplicate field `signed`" },
        { "empty signatures", R"({"signed":)" + json_string(good_payload) + R"(,"signatures":[]})",
            "The update feed's signature does not verify; it was not used" },
        { "another key", signed_by(other, good_payload),
            "The update feed's signature does not verify; it was not used" },
        { "key id in upper case",
            R"({"signed":)" + json_string(good_payload) + R"(,"signatures":[{"keyid":")" +
                [&] {
                    auto id = key.id();
                    for (auto& ch : id)
                        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                    return id;
                }()
                + R"(","sig":")" + key.sign(good_payload) + R"("}]})",
            "The update feed's signature does not verify; it was not used" },
        { "signature not Base64",
            R"({"signed":)" + json_string(good_payload) + R"(,"signatures":[{"keyid":")" + key.id()
                + R"(","sig":"not base64!"}]})",
            "The update feed's signature does not verify; it was not used" },
        { "one byte of the payload changed",
            R"({"signed":)" + json_string(good_payload + " ") + R"(,"signatures":[{"keyid":")" + key.id()
                + R"(","sig":")" + key.sign(good_payload) + R"("}]})",
            "The update feed's signature does not verify; it was not used" },
        { "payload not an object", key.feed("[1]"), "The update feed's release is not valid: " },
        { "payload missing files", key.feed(R"({"product":"velquin-desktop","version":"1.0.0"})"),
            "The update feed's release is not valid: missing field `files`" },
        { "payload duplicate version",
            key.feed(R"({"product":"velquin-desktop","version":"1.0.0","version":"2.0.0","files":[]})"),
            "The update feed's release is not valid: duplicate field `version`" },
        { "another product", key.feed(R"({"product":"acme-editor","version":"9.0.0","files":[]})"),
            "The update feed is for acme-editor, not this app" },
        { "unreadable version", key.feed(payload(" 1.x ")), "The update feed's version is not valid: 1.x" },
        { "unknown kind",
            key.feed(payload("0.2.0",
                R"({"os":"linux","arch":"x64","kind":"TAR.GZ","name":"v","url":"https://d.example/v","size":1,)"
                    + sha + "}")),
            "The update feed has a package of unknown kind: TAR.GZ" },
        { "short digest", with_package(R"("size":10,"sha256":")" + std::string(digest.substr(1)) + R"(")"),
            "v.tar.gz: its SHA-256 is not valid" },
        { "long digest", with_package(R"("size":10,"sha256":")" + std::string(digest) + R"(0")"),
            "v.tar.gz: its SHA-256 is not valid" },
        { "digest beyond f",
            with_package(R"("size":10,"sha256":"g)" + std::string(digest.substr(1)) + R"(")"),
            "v.tar.gz: its SHA-256 is not valid" },
        { "package over plain http",
            key.feed(payload("0.2.0",
                R"({"os":"linux","arch":"x64","kind":"deb","name":"v.deb","url":"http://d.example/v.deb","size":1,)"
                    + sha + "}")),
            "v.deb: its URL is not HTTPS: http://d.example/v.deb" },
        { "size zero", with_package(R"("size":0,)" + sha), "v.tar.gz: its size is not valid: 0" },
        { "size over 4 GiB", with_package(R"("size":4294967297,)" + sha),
            "v.tar.gz: its size is not valid: 4294967297" },
        { "negative size", with_package(R"("size":-1,)" + sha), "The update feed's release is not valid: " },
        { "fractional size", with_package(R"("size":1.5,)" + sha),
            "The update feed's release is not valid: " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = update::feed::parse(c.body, key.keys());
        ASSERT_FALSE(read.has_value());
        if (c.error.ends_with(": "))
            EXPECT_TRUE(read.error().text().starts_with(c.error)) << read.error().text();
        else
            EXPECT_EQ(read.error().text(), c.error);
        EXPECT_TRUE(read.error().is(base::ErrorKind::damaged)) << base::kind_name(read.error().kind());
    }
}

TEST(UpdateFeed, ReadsASignedReleaseWithItsTrimmedFields)
{
    TestKey key;
    TestKey other;
    std::string bytes = "the package";
    auto text = payload(" v0.2.0 ",
        package("v.tar.gz", "https://d.example/v.tar.gz", bytes) + ","
            + R"({"os":"mac","arch":"arm","kind":"dmg","name":"v.dmg","url":"https://d.example/v.dmg","size":4294967296,"sha256":" )"
            + std::string(64, 'A') + R"( "})",
        R"("notes":"  Faster start. ","page":"https://d.example/0.2.0","unknown":{"kept":false})");
    // A valid signature after one by an unknown key is still found.
    auto body = R"({"signed":)" + json_string(text) + R"(,"signatures":[{"keyid":")" + other.id()
        + R"(","sig":")" + other.sign(text) + R"("},{"keyid":")" + key.id() + R"(","sig":" )" + key.sign(text)
        + R"( "}]})";
    auto release = update::feed::parse(body, { "not a key", other.public_base64(), key.public_base64() });
    ASSERT_TRUE(release.has_value()) << release.error().text();
    EXPECT_EQ(release->version, "v0.2.0");
    EXPECT_EQ(release->notes, "Faster start.");
    EXPECT_EQ(release->page, "https://d.example/0.2.0");
    ASSERT_EQ(release->files.size(), 2u);
    EXPECT_EQ(release->files[0].kind, update::feed::PackageKind::tar_gz);
    EXPECT_EQ(release->files[0].size, bytes.size());
    EXPECT_EQ(release->files[1].size, 4294967296ULL);
    EXPECT_EQ(release->files[1].sha256[0], 0xaa);

    // A blank note and a page that is not https are absent; no files is a valid release.
    auto bare = update::feed::parse(
        key.feed(payload("0.2.0", "", R"("notes":"  ","page":"http://localhost/p")")), key.keys());
    ASSERT_TRUE(bare.has_value()) << bare.error().text();
    EXPECT_EQ(bare->notes, std::nullopt);
    EXPECT_EQ(bare->page, std::nullopt);
    EXPECT_TRUE(bare->files.empty());
}

TEST(UpdateFeed, TheBuiltInKeysAcceptNoFeedOfATestKey)
{
    TestKey key;
    auto read = update::feed::parse(key.feed(payload("9.0.0")), update::feed::builtin_keys());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().text(), "The update feed's signature does not verify; it was not used");
}

TEST(UpdateFeed, TheAddressIsTheOverrideThenTheEnvironmentThenTheBuild)
{
    test_support::EnvGuard env;
    env.set("QVX_DESKTOP_UPDATE_FEED", " http://localhost:1/env.json ");
    EXPECT_EQ(update::feed_url(" https://o.example/f.json "), "https://o.example/f.json");
    EXPECT_EQ(update::feed_url("  "), "http://localhost:1/env.json");
    EXPECT_EQ(update::feed_url(std::nullopt), "http://localhost:1/env.json");
    env.set("QVX_DESKTOP_UPDATE_FEED", "  ");
    EXPECT_TRUE(update::feed_url(std::nullopt).starts_with("https://"));
    EXPECT_TRUE(update::feed_url(std::nullopt).ends_with("desktop/latest.json"));
}

TEST(UpdateFetch, TellsEachFailureOfTheRequest)
{
    TestKey key;
    auto feed = key.feed(payload("0.2.0"));
    std::string at_cap(1'048'576, ' ');
    at_cap.replace(0, feed.size(), feed);
    std::string over_cap = at_cap + " ";
    test_support::RawServer server([&](test_support::Connection& c, int) {
        auto request = c.read_request();
        if (request.find("GET /ok ") != std::string::npos)
            c.send(test_support::RawServer::reply(200, feed));
        else if (request.find("GET /cap ") != std::string::npos)
            c.send(test_support::RawServer::reply(200, at_cap));
        else if (request.find("GET /over ") != std::string::npos)
            c.send(test_support::RawServer::reply(200, over_cap));
        else if (request.find("GET /cut ") != std::string::npos)
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"signed\"");
        else
            c.send(test_support::RawServer::reply(404, "no"));
    });
    auto base = server.base_url();

    auto ok = update::fetch(base + "/ok", key.keys());
    ASSERT_TRUE(ok.has_value()) << ok.error().text();
    EXPECT_EQ(ok->version, "0.2.0");
    auto request = server.requests().at(0);
    EXPECT_EQ(test_support::header(request, "Accept"), "application/json");
    EXPECT_EQ(test_support::header(request, "Cache-Control"), "no-cache");
    EXPECT_EQ(test_support::header(request, "User-Agent"), "velquin-desktop/0.1.3");

    auto cap = update::fetch(base + "/cap", key.keys());
    EXPECT_TRUE(cap.has_value()) << cap.error().text();

    using Kind = base::ErrorKind;
    struct Case {
        std::string url;
        std::string error; // a prefix
        Kind kind;
    };
    Case const cases[] = {
        { base + "/over", "The update feed is too large", Kind::damaged },
        { base + "/missing", "The update feed answered HTTP 404", Kind::refused },
        { base + "/cut", "Cannot read the update feed: ", Kind::lost },
        { "http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/f",
            "Cannot reach the update feed: ", Kind::unreachable },
        { "http://d.example/feed.json", "Unsupported update feed: http://d.example/feed.json", Kind::other },
        // Refused before any request: the server would have answered it.
        { "http://127.0.0.1:1@" + base.substr(7) + "/ok",
            "Unsupported update feed: http://127.0.0.1:1@" + base.substr(7) + "/ok", Kind::other },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto got = update::fetch(c.url, key.keys());
        ASSERT_FALSE(got.has_value());
        EXPECT_TRUE(got.error().text().starts_with(c.error)) << got.error().text();
        EXPECT_EQ(base::kind_name(got.error().kind()), base::kind_name(c.kind));
    }
}

// The TLS path against a server whose certificate a test authority made with openssl: refused
// while that authority is not trusted, read once it is.
TEST(UpdateFetch, VerifiesTheServersCertificate)
{
    test_support::TempDir tmp;
    auto dir = tmp.path().string();
    auto made = update::install::run("sh",
        { "-c",
            "cd '" + dir
                + "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "
                  "ca.key "
                  "-out ca.pem -days 2 -subj /CN=Test-Authority"
                  " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "
                  "server.key "
                  "-out server.csr -subj /CN=localhost"
                  " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext"
                  " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out "
                  "server.pem "
                  "-days 2 -extfile ext" });
    ASSERT_TRUE(made.has_value()) << made.error().text();
    TestKey key;
    tmp.write("feed.json", key.feed(payload("0.2.0")));
    auto port = std::to_string(test_support::closed_port());
    test_support::Child server("/bin/sh",
        { "-c",
            "cd '" + dir + "' && exec openssl s_server -accept 127.0.0.1:" + port
                + " -cert server.pem -key server.key -WWW" },
        test_support::Child::Errors::discarded);
    std::string line;
    do
        line = server.line();
    while (!line.empty() && line.find("ACCEPT") == std::string::npos);
    ASSERT_NE(line.find("ACCEPT"), std::string::npos) << "the TLS server did not start";
    auto url = "https://localhost:" + port + "/feed.json";

    auto refused = update::fetch(url, key.keys());
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().text().starts_with("Cannot reach the update feed: "))
        << refused.error().text();
    EXPECT_NE(refused.error().text().find("certificate"), std::string::npos) << refused.error().text();

    std::string body;
    http::Sink sink { {}, [&](std::string_view piece) {
                         body += piece;
                         return true;
                     } };
    auto got = http::get({ url, {}, 0, 10'000, 0, dir + "/ca.pem" }, sink);
    EXPECT_TRUE(got.completed) << got.error;
    auto release = update::feed::parse(body, key.keys());
    ASSERT_TRUE(release.has_value()) << release.error().text();
    EXPECT_EQ(release->version, "0.2.0");
}
