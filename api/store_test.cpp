// The storage reader on real folder trees: written here file by file, and by the
// engine double, whose message list must match what the reader gives.

#include <api/double_test_support.hpp>
#include <api/message_list.hpp>
#include <api/store.hpp>

#include <tests/support/env_guard.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;
using qvx_api::store::local_messages;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Joins the text without escaping, so an id must hold no quote or backslash.
std::string message(std::string_view id, std::string_view session = "s1")
{
    return R"({"id":")" + std::string(id) + R"(","sessionID":")" + std::string(session)
        + R"(","role":"user"})";
}

// The id in the text is independent of the file name it is written under, which lets a test make
// the two orders disagree.
std::string part(std::string_view id)
{
    return R"({"id":")" + std::string(id) + R"(","type":"text","text":"x"})";
}

// "m1:p1,p2 m2:" for the messages read, or "nothing".
std::string outline(std::optional<qvx_api::store::LocalMessages> const& read)
{
    // A failed read and an empty session must stay apart: the first gives "nothing", the second an
    // empty string.
    if (!read)
        return "nothing";
    std::string out;
    // Goes through the JSON written from the records, so ids are looked up by key and not through
    // the record types.
    auto const written = base::json::to_value(read->messages);
    for (auto const& m : written.as_array()) {
        if (!out.empty())
            out += ' ';
        out += std::string(m.at("info").at("id").as_string()) + ":";
        std::string parts;
        for (auto const& p : m.at("parts").as_array())
            parts += (parts.empty() ? "" : ",") + std::string(p.at("id").as_string());
        out += parts;
    }
    return out + (read->older_left_out ? " +older" : "");
}

// A session s1 with messages m1 (parts p1, p2) and m2 (no part folder).
void write_session(fs::path const& storage)
{
    write_file(storage / "message/s1/m1.json", message("m1"));
    write_file(storage / "message/s1/m2.json", message("m2"));
    // The part files are written in reverse, so a listing in order of creation would give p2
    // before p1.
    write_file(storage / "part/m1/b.json", part("p2"));
    write_file(storage / "part/m1/a.json", part("p1"));
}

}

// Each case starts from the tree of write_session, makes one change and reads without a limit. A
// single bad file anywhere under the session must empty the whole result, while files whose names
// do not match must have no effect.
TEST(LocalStore, ReadsMessagesWithTheirPartsAllOrNothing)
{
    // `change` edits the storage folder after write_session has filled it, and `expected` is in
    // the form that outline gives.
    struct Case {
        std::string_view what;
        std::function<void(fs::path const&)> change;
        std::string_view session;
        std::string expected;
    };
    // Some rows fail at different depths. The id "../m1" is a string, so read_json takes it, and
    // is_plain_id stops it before a part path is built. The folder m0.json is listed because
    // json_files goes by name alone, and then fails to read as a file. In the row with 0.json, p3
    // comes first by file name but last by id.
    std::vector<Case> const cases = {
        { "as written", [](fs::path const&) {}, "s1", "m1:p1,p2 m2:" },
        { "parts by id, not by file name",
            [](fs::path const& s) { write_file(s / "part/m1/0.json", part("p3")); }, "s1",
            "m1:p1,p2,p3 m2:" },
        { "other names ignored",
            [](fs::path const& s) {
                // The extension is compared exactly, so upper case does not match.
                write_file(s / "message/s1/m3.JSON", message("m3"));
                write_file(s / "message/s1/m4.json.bak", message("m4"));
                // This file and notes.txt hold broken JSON, so opening either one would turn the
                // result into "nothing".
                write_file(s / "message/s1/.json", "broken");
                write_file(s / "message/s1/notes.txt", "broken");
            },
            "s1", "m1:p1,p2 m2:" },
        { "a broken part file", [](fs::path const& s) { write_file(s / "part/m1/c.json", "{\"id\":"); }, "s1",
            "nothing" },
        { "a part without an id",
            [](fs::path const& s) { write_file(s / "part/m1/c.json", "{\"type\":\"text\"}"); }, "s1",
            "nothing" },
        { "a part that is not an object", [](fs::path const& s) { write_file(s / "part/m1/c.json", "[]"); },
            "s1", "nothing" },
        { "a message id that is no plain id",
            [](fs::path const& s) { write_file(s / "message/s1/m3.json", message("../m1")); }, "s1",
            "nothing" },
        { "a numeric message id",
            [](fs::path const& s) { write_file(s / "message/s1/m3.json", R"({"id":3})"); }, "s1", "nothing" },
        { "a folder named like a file",
            [](fs::path const& s) { fs::create_directories(s / "message/s1/m0.json"); }, "s1", "nothing" },
        { "an empty session folder", [](fs::path const& s) { fs::create_directories(s / "message/s2"); },
            "s2", "" },
        { "a missing session folder", [](fs::path const&) {}, "s9", "nothing" },
        { "an empty session id", [](fs::path const&) {}, "", "nothing" },
        { "a session id with a slash", [](fs::path const&) {}, "s1/../s1", "nothing" },
        { "a session id with a dot", [](fs::path const&) {}, "s.1", "nothing" },
        { "a session id with a space", [](fs::path const&) {}, "s 1", "nothing" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case keeps one change from reaching the next.
        TempDir dir;
        write_session(dir.path());
        c.change(dir.path());
        EXPECT_EQ(outline(local_messages(dir.path(), c.session, std::nullopt)), c.expected);
    }
}

// Covers three states of the limit: more files than asked for, exactly as many, and no limit at
// all.
TEST(LocalStore, ReadsOnlyTheLastMessagesWhenLimited)
{
    TempDir dir;
    for (int k = 0; k < 30; ++k) {
        char id[8];
        // The zero padding makes name order equal number order; without it "m10" would sort before
        // "m2". The longest id, "m29", fits the buffer with its terminator.
        std::snprintf(id, sizeof id, "m%02d", k);
        write_file(dir.path() / "message/s1" / (std::string(id) + ".json"), message(id));
    }
    // An unreadable file among the skipped ones is never opened.
    write_file(dir.path() / "message/s1/a.json", "broken");
    // "a.json" sorts before "m00.json", so 31 files are listed and 11 are skipped: a.json and m00
    // to m09. That leaves m10 to m29, with m10 in front.
    auto const last20 = local_messages(dir.path(), "s1", 20);
    ASSERT_TRUE(last20);
    EXPECT_EQ(last20->messages.size(), 20u);
    EXPECT_EQ(base::json::to_value(last20->messages.front()).at("info").at("id"), "m10");
    EXPECT_TRUE(last20->older_left_out);

    fs::remove(dir.path() / "message/s1/a.json");
    for (int k = 0; k < 10; ++k)
        fs::remove(dir.path() / "message/s1" / ("m0" + std::to_string(k) + ".json"));
    // Now m10 to m29 are the only files, so the limit equals the count, the skip is 0 and nothing
    // counts as left out.
    auto const exactly20 = local_messages(dir.path(), "s1", 20);
    ASSERT_TRUE(exactly20);
    EXPECT_EQ(exactly20->messages.size(), 20u);
    EXPECT_FALSE(exactly20->older_left_out);

    // The removal of a.json matters here too: without a limit it would be read, and its broken
    // JSON would give nothing.
    auto const all = local_messages(dir.path(), "s1", std::nullopt);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->messages.size(), 20u);
    EXPECT_FALSE(all->older_left_out);
}

// Files 1 and 3 share the id "b", and their "n" tells them apart after sorting.
TEST(LocalStore, ReadJsonSortsStablyById)
{
    TempDir dir;
    write_file(dir.path() / "1.json", R"({"id":"b","n":1})");
    write_file(dir.path() / "2.json", R"({"id":"a"})");
    write_file(dir.path() / "3.json", R"({"id":"b","n":3})");
    auto files = qvx_api::store::json_files(dir.path());
    ASSERT_TRUE(files);
    auto objects = qvx_api::store::read_json(*files);
    ASSERT_TRUE(objects);
    std::string order;
    for (auto const& o : *objects)
        order += base::json::write(o) + " ";
    // The files arrive as b1, a, b3. Sorting by id moves "a" to the front, and stability keeps n 1
    // before n 3.
    EXPECT_EQ(order, R"({"id":"a"} {"id":"b","n":1} {"id":"b","n":3} )");
    // A missing folder gives an empty optional, whereas a folder without matches would give an
    // empty list.
    EXPECT_FALSE(qvx_api::store::json_files(dir.path() / "missing"));
}

// Walks through the sources in order of precedence, taking one away at a time: the base, the
// variable, then the two home variables.
TEST(LocalStore, EngineDir)
{
    using qvx_api::store::engine_dir;
    // With a base the environment is not consulted, so this check can run before any variable is
    // set.
    EXPECT_EQ(engine_dir(fs::path("/b"), "XDG_DATA_HOME", { ".local", "share" }),
        fs::path("/b/.local/share/velquin"));

    test_support::EnvGuard env;
    env.set("HOME", "/h");
    env.set("QVX_TEST_DATA", "/x");
    // The variable already names the data folder, so ".local" and "share" are not added to it,
    // unlike with a base or a home folder.
    EXPECT_EQ(engine_dir(std::nullopt, "QVX_TEST_DATA", { ".local", "share" }), fs::path("/x/velquin"));
    // Set but empty counts as unset, so the search goes on to the home folder.
    env.set("QVX_TEST_DATA", "");
    EXPECT_EQ(engine_dir(std::nullopt, "QVX_TEST_DATA", { ".local", "share" }),
        fs::path("/h/.local/share/velquin"));
    env.set("HOME", std::nullopt);
    env.set("USERPROFILE", "/u");
    EXPECT_EQ(engine_dir(std::nullopt, "QVX_TEST_DATA", { ".config" }), fs::path("/u/.config/velquin"));
    env.set("USERPROFILE", std::nullopt);
    // No source is left; the empty component list plays no part in the result.
    EXPECT_EQ(engine_dir(std::nullopt, "QVX_TEST_DATA", {}), std::nullopt);
}

// Gives the engine double a storage with m2 before m1 and p9 before p1, so both sides must order
// by id to agree. It also holds a message with empty parts, one with no parts key, and one of
// another session that must not appear.
TEST(LocalStore, MatchesTheEnginesOwnAnswerFromItsStorage)
{
    qvx_api::testing::Double engine(R"({"storage": [
        {"info": {"id": "m2", "sessionID": "s1", "role": "assistant", "cost": 0.5}, "parts": [
            {"id": "p9", "type": "text", "text": "later"}, {"id": "p1", "type": "reasoning", "text": "first"}]},
        {"info": {"id": "m1", "sessionID": "s1", "role": "user"}, "parts": []},
        {"info": {"id": "m3", "sessionID": "s1", "role": "user"}},
        {"info": {"id": "x1", "sessionID": "s2", "role": "user"}}]})");
    ASSERT_TRUE(engine.client);
    // The double's home serves as the base, so the path becomes home/.local/share/velquin, and
    // "storage" is added below.
    auto storage = qvx_api::store::engine_dir(engine.home(), "XDG_DATA_HOME", { ".local", "share" });
    ASSERT_TRUE(storage);
    *storage /= "storage";

    auto const& sdk = engine.client->sdk();
    // Session s1 has three messages, so a limit of 2 leaves one out and no limit leaves out none.
    // That is why older_left_out must equal last.has_value().
    for (std::optional<std::size_t> last : { std::optional<std::size_t>(), std::optional<std::size_t>(2) }) {
        SCOPED_TRACE(last ? "last 2" : "all");
        auto local = local_messages(*storage, "s1", last);
        ASSERT_TRUE(local);
        EXPECT_EQ(local->older_left_out, last.has_value());
        auto request = sdk.client.request(
            velquin::client::Method::get, "/session/s1/message", velquin::client::Directory::send);
        // The same limit goes to the engine as a query parameter, so both sides cut the list
        // alike.
        if (last)
            request.query("limit", std::to_string(*last));
        auto remote = velquin::client::send_blocking(sdk, std::move(request));
        ASSERT_TRUE(remote) << remote.error().display();
        // Both read into the SDK's records, as the transcript takes either.
        auto const typed = qvx_api::message_list(*remote);
        ASSERT_TRUE(typed);
        // Comparing the written text makes key order and number forms count as well as the values.
        EXPECT_EQ(base::json::write(base::json::to_value(local->messages)),
            base::json::write(base::json::to_value(*typed)));
    }
}
