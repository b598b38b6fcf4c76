// Remote control: the words of the dialog, the device id file, and pairing, listing and revoking
// in a headless root against the engine double over loopback.

#include <app/remote/testing.hpp>
#include <app/shell/testing.hpp>

#include <api/double_test_support.hpp>

#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using core_testing::await;
using core_testing::RootFixture;
using core_testing::run;
using qvx_api::testing::Double;
using remote::Device;
using remote::RemoteState;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// In milliseconds, the unit of the expiry times below.
constexpr double minute = 60'000;

// The arguments are ordered by how often the tests give them, so the name comes last here but
// second in the device itself.
qvx_api::RemoteDevice device(std::string id, double created, std::optional<double> seen = std::nullopt,
    std::optional<double> revoked = std::nullopt, std::optional<std::string> name = std::nullopt)
{
    return { std::move(id), std::move(name), created, seen, revoked };
}

}

// Minutes round up and hours round down: 61 seconds reads as 2 minutes, while 179 minutes, just
// short of 3 hours, reads as 2 hours. The unit changes at exactly 120 minutes.
TEST(RemoteWords, ExpiryCountsMinutesUpTo119ThenWholeHours)
{
    std::pair<double, char const*> const cases[] = {
        { 30'000, "expires in 1 minute" },
        { 61'000, "expires in 2 minutes" },
        { 60 * minute, "expires in 60 minutes" },
        { 89 * minute, "expires in 89 minutes" },
        { 119 * minute, "expires in 119 minutes" },
        { 120 * minute, "expires in 2 hours" },
        { 179 * minute, "expires in 2 hours" },
        { 180 * minute, "expires in 3 hours" },
        { 0, "expired" },
        { -5, "expired" },
    };
    // The clock is fixed at 1'000'000 and each case is an offset from it, so 0 expires exactly now
    // and -5 has already passed.
    for (auto const& [ahead, text] : cases)
        EXPECT_EQ(remote::expires_label(1'000'000 + ahead, 1'000'000), text) << ahead;
}

TEST(RemoteWords, DeviceRowsAndTheStatusLine)
{
    // The fields are id, name, creation, last seen, revocation and whether it is this desktop. The
    // second device has a name of blanks only, so its label falls back to the id.
    Device named { "dev_1", "  Jo's phone  ", 0, std::nullopt, std::nullopt, false };
    Device blank { "dev_2", "   ", 0, std::nullopt, 5, false };
    Device mine { "desktop-1", std::nullopt, 0, std::nullopt, std::nullopt, true };
    EXPECT_EQ(named.label(), "Jo's phone");
    EXPECT_EQ(blank.label(), "dev_2");
    EXPECT_EQ(mine.label(), "desktop-1 (this desktop)");
    EXPECT_EQ(named.detail(0), "Never connected");
    // This device was never seen either, so the revocation must win over "Never connected".
    EXPECT_EQ(blank.detail(0), "Revoked");

    RemoteState s;
    EXPECT_EQ(s.label(), "This desktop is not paired");
    // Loading shows only while there is no message yet; once one is known, a reload does not make
    // the line flicker.
    s.loading = true;
    EXPECT_EQ(s.label(), "Loading\u2026");
    s.message = "This desktop is paired for remote control";
    EXPECT_EQ(s.label(), "This desktop is paired for remote control") << "known: kept during a reload";
}

TEST(RemoteWords, ADeviceListSortsAndSettlesTheStatus)
{
    RemoteState s;
    // Set by hand, as load would have done, so that answers numbered 2 are taken as current.
    s.generation = 2;
    s.pairing = remote::Pairing { "me", "/bridge", 1, 0, "tok" };
    // This desktop leads although it was last seen before A and B. A comes last because it is
    // revoked, even with the latest sighting, 400. C stands before B although it never connected.
    s.loaded(2, "me",
        std::vector { device("A", 1, 400, 500), device("B", 1, 100), device("me", 1, 50), device("C", 200) });
    std::vector<std::string> order;
    for (auto const& d : s.devices)
        order.push_back(d.id);
    EXPECT_EQ(order, (std::vector<std::string> { "me", "C", "B", "A" }));
    EXPECT_EQ(s.status, "enrolled");
    EXPECT_EQ(s.message, "This desktop is paired for remote control");
    EXPECT_TRUE(s.pairing);

    // Had this been applied, the empty list would have wiped the four rows.
    s.loaded(1, "me", std::vector<qvx_api::RemoteDevice> {});
    EXPECT_EQ(s.devices.size(), 4u) << "an older load's answer is dropped";

    // This desktop's own row is now revoked, at 60, which signs it out and drops the pairing
    // offer. The next list has no row for it at all, which gives the plainer message.
    s.loaded(2, "me", std::vector { device("me", 1, 50, 60) });
    EXPECT_EQ(s.status, "signed_out");
    EXPECT_EQ(s.message, "This desktop's pairing was revoked");
    EXPECT_FALSE(s.pairing);
    s.loaded(2, "me", std::vector { device("other", 1) });
    EXPECT_EQ(s.message, "This desktop is not paired");

    // A failed load changes the status and message only. The one row left is "other", from the
    // list before.
    s.loaded(2, "me",
        std::unexpected(base::Error(base::ErrorKind::refused, "GET /remote-bridge/devices", "refused")));
    EXPECT_EQ(s.status, "error");
    EXPECT_EQ(s.message, "GET /remote-bridge/devices: refused");
    EXPECT_EQ(s.devices.size(), 1u) << "the rows stay";
}

TEST(RemoteWords, ARevokeTheEngineDeniesIsAnErrorAndMarksNoRow)
{
    RemoteState s;
    // The second device is already revoked, at 7, to see whether a later revocation moves that
    // time.
    s.devices = { { "dev_1", std::nullopt, 0, std::nullopt, std::nullopt, false },
        { "dev_2", std::nullopt, 0, std::nullopt, 7, false } };
    s.status = "enrolled";
    s.message = "This desktop is paired for remote control";
    // False tells the caller not to read the devices again, since nothing changed on the server.
    EXPECT_FALSE(s.revoked("dev_1", false, 100));
    EXPECT_EQ(s.status, "enrolled") << "this desktop is still paired";
    EXPECT_EQ(s.message, "This desktop is paired for remote control");
    EXPECT_EQ(s.revoke_error, "the server did not revoke dev_1");
    EXPECT_EQ(s.devices[0].revoked_at, std::nullopt);
    // With no request named in the error the text is the bare reason, unlike the failed load
    // above, whose message begins with the request.
    EXPECT_FALSE(s.revoked(
        "dev_1", std::unexpected(base::Error(base::ErrorKind::unreachable, {}, "connection refused")), 100));
    EXPECT_EQ(s.status, "enrolled");
    EXPECT_EQ(s.revoke_error, "connection refused");
    // A success clears the earlier refusal and marks the row with the time passed in, here 100.
    EXPECT_TRUE(s.revoked("dev_1", true, 100));
    EXPECT_EQ(s.revoke_error, std::nullopt);
    EXPECT_TRUE(s.revoked("dev_2", true, 100));
    EXPECT_EQ(s.devices[0].revoked_at, 100);
    EXPECT_EQ(s.devices[1].revoked_at, 7) << "the earlier time is kept";
}

TEST(RemoteDeviceId, AUsableIdIsKeptElseANewOneIsSavedForItsOwner)
{
    TempDir dir;
    auto file = dir.path() / "cfg" / "remote-device-id";
    // The spaces and the newline around the id are trimmed on reading, but the file itself is left
    // as it was.
    write_file(file, "  desktop-kept  \n");
    EXPECT_EQ(remote::device_id_at(file), "desktop-kept");
    EXPECT_EQ(read_file(file), "  desktop-kept  \n") << "not rewritten";

    // A space inside the id cannot be trimmed away, so the content is unusable and gets replaced.
    write_file(file, "two words");
    auto fresh = remote::device_id_at(file);
    EXPECT_TRUE(fresh.starts_with("desktop-")) << fresh;
    // The prefix is 8 characters and the two random parts have 16 each; the digit search below
    // starts at 8 to pass over the prefix.
    EXPECT_EQ(fresh.size(), 8u + 32u);
    EXPECT_EQ(fresh.find_first_not_of("0123456789abcdef", 8), std::string::npos) << fresh;
    EXPECT_EQ(read_file(file), fresh);
    struct stat st { };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The file existed before with whatever mode the helper gave it; the rename puts the new
    // owner-only file in its place. The mask keeps the permission bits and drops the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(remote::device_id_at(file), fresh);
    // Without a file this function remembers nothing, so two calls differ; it is device_id that
    // settles on one.
    EXPECT_NE(remote::device_id_at(std::nullopt), remote::device_id_at(std::nullopt));

    EXPECT_EQ(remote::device_name(std::nullopt), "velquin desktop");
    EXPECT_EQ(remote::device_name("workbench"), "velquin desktop on workbench");
}

// Each await takes one answer, so their order follows the jobs: the opening list, the pairing and
// its reload, the revocation and its reload, then the denied revocation, which has no reload.
TEST(RemoteDouble, PairListCopyAndRevokeWithTheTokenNeverInTheSnapshot)
{
    // The scripted route answers the revocation of dev_gone with false, a denial inside a
    // successful reply.
    Double d(
        R"({"devices": [{"id": "dev_phone", "name": "Jo's phone", "createdAt": 1000, "lastSeenAt": 2000}],
        "routes": [{"method": "POST", "path": "/remote-bridge/devices/dev_gone/revoke", "body": {"revoked": false}}],
        "slow": {"/remote-bridge/enroll": 0.2}})");
    RootFixture f;
    f.set([&](Root& r) { r.set_client(*d.client); });
    EXPECT_EQ(run(f, "open_remote"), R"({"ok":true})");
    EXPECT_TRUE(f.r().remote.state().open);
    EXPECT_EQ(f.r().remote.state().label(), "Loading\u2026");
    ASSERT_TRUE(await(f, "Remote"));
    // A reference to the live state, so the checks below see each later answer without fetching it
    // again.
    auto const& s = f.r().remote.state();
    ASSERT_EQ(s.devices.size(), 1u);
    EXPECT_EQ(s.label(), "This desktop is not paired");
    EXPECT_EQ(run(f, "remote_enroll"), R"({"ok":true})");
    EXPECT_TRUE(s.loading);
    ASSERT_TRUE(await(f, "Remote"));
    ASSERT_TRUE(s.pairing);
    // Copied, because the snapshot is searched for it after further answers have been applied.
    std::string token = s.pairing->token;
    EXPECT_TRUE(token.starts_with("tok-secret-"));
    // This second answer comes from the reload that a good pairing starts; only that list makes
    // the status "enrolled" and adds this desktop's row.
    ASSERT_TRUE(await(f, "Remote")) << "the devices read again";
    EXPECT_EQ(s.status, "enrolled");
    ASSERT_EQ(s.devices.size(), 2u);
    EXPECT_TRUE(s.devices[0].this_device);
    // Only the beginning is compared, as the rest depends on the name of the computer running the
    // test.
    EXPECT_TRUE(s.devices[0].label().starts_with("velquin desktop")) << s.devices[0].label();

    // The snapshot is rebuilt first, or the search could pass on one written before the pairing.
    f.with([](Root& r, ui::Window&, RootCx&) { r.fresh_snapshot(); });
    auto snapshot = base::json::write(f.snapshot->copy());
    EXPECT_EQ(snapshot.find(token), std::string::npos);
    EXPECT_EQ(snapshot.find("tok-secret"), std::string::npos);

    EXPECT_EQ(run(f, "remote_revoke", R"({"id":"dev_phone"})"), R"({"ok":true})");
    ASSERT_TRUE(await(f, "Remote"));
    // Set by the revocation's own answer, before the list is read again; the next await brings the
    // server's version.
    EXPECT_TRUE(s.devices[1].revoked_at.has_value());
    ASSERT_TRUE(await(f, "Remote"));
    EXPECT_EQ(s.devices[1].detail(0), "Revoked");

    // Refused for another device: this desktop stays paired, and the refusal is said apart.
    EXPECT_EQ(run(f, "remote_revoke", R"({"id":"dev_gone"})"), R"({"ok":true})");
    // One await only: a denied revocation does not reload.
    ASSERT_TRUE(await(f, "Remote"));
    EXPECT_EQ(s.status, "enrolled");
    EXPECT_EQ(s.label(), "This desktop is paired for remote control");
    EXPECT_EQ(s.revoke_error, "the server did not revoke dev_gone");
    EXPECT_TRUE(s.pairing);

    EXPECT_EQ(run(f, "close_remote"), R"({"ok":true})");
    EXPECT_FALSE(s.open);
    // Closing keeps the pairing offer in the state, so the token must be looked for again in the
    // snapshot of a closed dialog.
    f.with([](Root& r, ui::Window&, RootCx&) { r.fresh_snapshot(); });
    snapshot = base::json::write(f.snapshot->copy());
    EXPECT_EQ(snapshot.find("tok-secret"), std::string::npos);
}

// The room's part of the snapshot: every device field and the offer, but never the token.
TEST(RemoteSnapshot, WritesTheDevicesAndTheOfferWithoutItsToken)
{
    RootFixture f;
    // Lives outside the lambda so that what the room writes can be read after it returns.
    base::json::Object o;
    f.set([&](Root& r) {
        // The state is set directly, so the values are exact and no engine is needed.
        auto& s = remote::Testing::state(r.remote);
        s.devices.push_back({ "dev_1", "Phone", 1700000000000.0, std::nullopt, std::nullopt, true });
        s.pairing = remote::Pairing { "dev_2", "/pair", 1, 1700000600000.5, "tok_secret" };
        r.remote.write_snapshot(o);
    });
    // The comparison is of the whole text, so a new field, a changed order or a leaked token fails
    // it. Missing values are written as null, and whole times keep their ".0".
    EXPECT_EQ(base::json::write(o.at("remote")),
        R"({"status":"signed_out","message":null,"devices":[{"id":"dev_1","name":"Phone","createdAt":1700000000000.0,)"
        R"("lastSeenAt":null,"revokedAt":null,"thisDevice":true}],"open":false,"loading":false,)"
        R"("pairing":{"deviceId":"dev_2","path":"/pair","protocol":1,"expiresAt":1700000600000.5}})");
}

// No client is set, so both commands are refused before any job is made.
TEST(RemoteDouble, WithoutAnEngineNothingStarts)
{
    RootFixture f;
    EXPECT_EQ(run(f, "remote_enroll"), R"({"ok":false,"error":"the server is not ready yet"})");
    EXPECT_EQ(run(f, "remote_revoke", R"({"id":"dev_1"})"),
        R"({"ok":false,"error":"the server is not ready yet"})");
    // Opening still succeeds, because load marks the state as loading before it looks for an
    // engine and then simply returns. The label stays at loading, since no answer is on its way.
    EXPECT_EQ(run(f, "open_remote"), R"({"ok":true})");
    EXPECT_EQ(f.r().remote.state().label(), "Loading\u2026");
}
