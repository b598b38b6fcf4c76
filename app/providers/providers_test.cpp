// The providers dialog in a headless window against the engine double over loopback: the list,
// a key typed into the masked field and stored, a refusal, an answer of false, and the key found
// nowhere afterwards.

#include <app/model/viewmodel.hpp>
#include <app/providers/testing.hpp>
#include <app/shell/window_testing.hpp>
#include <app/views/rooms.hpp>
#include <app/widgets/text_field.hpp>

#include <api/double_test_support.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core_testing::await;
using core_testing::run;
using core_testing::WindowFixture;
using qvx_api::testing::Double;

// "connected" is a list of ids apart from the entries, so Acme counts as connected only through
// it; Globex and Initech are left for the tests to connect.
constexpr std::string_view listing = R"({"all": [
    {"id": "acme", "name": "Acme", "source": "api", "env": [], "options": {}, "models": {}},
    {"id": "globex", "name": "Globex", "source": "api", "env": [], "options": {}, "models": {}},
    {"id": "initech", "name": "Initech", "source": "api", "env": [], "options": {}, "models": {}}],
    "default": {}, "connected": ["acme"]})";

// auth_routes is pasted as text in front of the fixed routes, so it must be empty or end in a
// comma, or the scenario is not valid JSON. The /config/providers route lists Globex's model,
// which the first test looks for after the save.
std::string scenario(std::string auth_routes)
{
    return std::string(R"({"routes": [)") + auth_routes + R"(
        {"method": "GET", "path": "/provider", "body": )"
        + std::string(listing) + R"(},
        {"method": "GET", "path": "/config/providers", "body": {"providers": [
            {"id": "globex", "name": "Globex", "models": {"globex-mini": {"id": "globex-mini", "name": "Globex Mini"}}}],
            "default": {"globex": "globex-mini"}}},
        {"method": "GET", "path": "/config", "body": {}}
    ]})";
}

struct Dialog {
    // Declared before the window, so that it is built first and destroyed last: the window's
    // client talks to it.
    Double d;
    WindowFixture f;

    explicit Dialog(std::string auth_routes)
        : d(scenario(std::move(auth_routes)))
    {
        // The client is set before the dialog opens, because load() without one only marks the
        // list as loading and sends no request.
        f.set([&](Root& r) { r.set_client(*d.client); });
        f.frame();
        f.run(model::Command::OpenProviders {});
        EXPECT_TRUE(await(f, "ProviderAuth"));
        // The answer changes the state only; this further frame draws the rows that the tests read
        // and click.
        f.frame();
    }

    providers::ProvidersDialog const& state() { return f.r().providers.state().dialog; }
    std::optional<std::string> status()
    {
        auto e = f.element("providers-status");
        return e ? std::optional(e->text) : std::nullopt;
    }
    void click(std::string const& id)
    {
        f.h.click(f.centre(id));
        f.frame();
    }
    // Opens Globex's key entry and types the key into its field.
    void type_key(std::string const& key)
    {
        // click() also draws a frame, which carries out the focus move that start_key_entry asked
        // for, so the text typed next lands in the key field.
        click("provider-connect-globex");
        ASSERT_TRUE(f.element("provider-key-globex"));
        f.h.type_text(key);
        f.frame();
    }
    std::vector<std::string> auth_bodies()
    {
        std::vector<std::string> out;
        // Only the auth routes use PUT in these scenarios, so the method alone separates the
        // stored keys from the lists' GET requests.
        for (auto const& r : d.requests())
            if (r.as_object().at("method").as_string() == "PUT")
                out.emplace_back(r.as_object().at("body").as_string());
        return out;
    }
    // Everything the window lets out: the snapshot, the element list and what it shows beyond them.
    std::string everything_shown()
    {
        f.with([](Root& r, ui::Window&, RootCx&) {
            // Marked stale first, so that the snapshot is made from the present state and not
            // reused from an earlier one.
            r.mark_snapshot_stale();
            r.fresh_snapshot();
        });
        std::string all = base::json::write(f.snapshot->copy());
        all += base::json::write(views::window_state(f.r()));
        for (auto const& e : f.elements())
            all += e.id + "\n" + e.text + "\n";
        return all;
    }
};

TEST(ProvidersDialog, AStoredKeyConnectsTheProviderAndTheModelsAreReadAgain)
{
    Dialog t(R"({"method": "PUT", "path": "/auth/globex", "body": true},)");
    auto listed = t.f.r().providers.state().visible("");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]->id, "acme") << "connected first";
    EXPECT_EQ(t.f.element("provider-globex")->text, "Globex, not connected");
    EXPECT_TRUE(t.f.element("provider-rekey-acme"));

    std::string const key = "sk-example-5f3a9c";
    // The blanks around the key are there to be trimmed: the request body checked below holds it
    // without them.
    t.type_key("  " + key + " ");
    EXPECT_EQ(t.f.element("provider-key-globex")->text, "API key for Globex");
    t.f.key("enter");
    // The save counts as running as soon as Enter is handled, before the worker's answer is
    // awaited.
    EXPECT_EQ(t.state().saving, "globex");
    EXPECT_EQ(t.status(), "Saving the key for Globex\u2026");
    ASSERT_TRUE(await(t.f, "ProviderAuth"));
    t.f.frame();
    EXPECT_EQ(t.status(), "Globex connected");
    EXPECT_FALSE(t.state().editing);
    EXPECT_FALSE(t.f.element("provider-key-globex")) << "the field goes with its key";
    EXPECT_EQ(t.auth_bodies(), (std::vector<std::string> { R"({"type":"api","key":"sk-example-5f3a9c"})" }));

    // The model picker's list is read again, with the provider just connected.
    ASSERT_TRUE(await(t.f, "Providers"));
    bool found = false;
    // A model's id here has its provider's in front: "globex" and "globex-mini" give
    // "globex/globex-mini".
    for (auto const& m : t.f.r().model().settings().models)
        found = found || m.id == "globex/globex-mini";
    EXPECT_TRUE(found);
    EXPECT_EQ(t.everything_shown().find(key), std::string::npos);
}

TEST(ProvidersDialog, ARefusalShowsTheEnginesWordsAndFalseIsNoStoredKey)
{
    // The first PUT gets the 401 and uses up the "once" route, so the second gets false: a
    // response without an error status that still means no stored key.
    Dialog t(R"(
        {"method": "PUT", "path": "/auth/globex", "once": true, "status": 401,
         "body": {"name": "ProviderAuthError", "data": {"message": "Globex refused the key"}}},
        {"method": "PUT", "path": "/auth/globex", "body": false},)");
    std::string const key = "bad-7d1e02";
    t.type_key(key);
    t.click("provider-save-globex");
    ASSERT_TRUE(await(t.f, "ProviderAuth"));
    t.f.frame();
    ASSERT_TRUE(t.status());
    EXPECT_TRUE(t.status()->starts_with("Could not save the key: ")) << *t.status();
    EXPECT_NE(t.status()->find("Globex refused the key"), std::string::npos) << *t.status();
    EXPECT_EQ(t.state().editing, "globex") << "the entry stays for another try";
    EXPECT_TRUE(t.f.element("provider-key-globex"));
    // Enter on the emptied field finds no key and sends nothing, so the two bodies counted at the
    // end come from the Save click and the later Enter.
    t.f.key("enter");
    EXPECT_EQ(t.status(), "Paste an API key first.") << "the field was emptied once the key was sent";

    t.click("provider-key-globex");
    t.f.h.type_text(key);
    t.f.key("enter");
    ASSERT_TRUE(await(t.f, "ProviderAuth"));
    t.f.frame();
    EXPECT_EQ(t.status(), "Could not save the key: the engine did not store the key");
    EXPECT_EQ(t.f.element("provider-globex")->text, "Globex, not connected");
    EXPECT_EQ(t.auth_bodies().size(), 2u);
    EXPECT_EQ(t.everything_shown().find(key), std::string::npos);
}

TEST(ProvidersDialog, RefusalsBeforeAnyRequest)
{
    // The delay keeps the first save out while the second command is tried; an immediate answer
    // could end it too early.
    Dialog t(R"({"method": "PUT", "path": "/auth/globex", "delay": 0.5, "body": true},)");
    // A key of blanks is no key.
    t.type_key("   ");
    t.click("provider-save-globex");
    EXPECT_EQ(t.status(), "Paste an API key first.");

    EXPECT_TRUE(t.auth_bodies().empty());

    // One save at a time: the command refuses a second while the first is out.
    EXPECT_EQ(run(t.f, "set_provider_key", R"({"provider":"globex","key":"sk-1"})"), R"({"ok":true})");
    EXPECT_EQ(run(t.f, "set_provider_key", R"({"provider":"initech","key":"sk-2"})"),
        R"({"ok":false,"error":"a key is already being saved"})");
    ASSERT_TRUE(await(t.f, "ProviderAuth"));
    t.f.frame();
    EXPECT_EQ(t.auth_bodies().size(), 1u);

    // Cancel drops the entry and its text; Enter in the search opens the first one not connected
    // that the query keeps.
    t.type_key("sk-3");
    t.click("provider-cancel-globex");
    EXPECT_FALSE(t.state().editing);
    EXPECT_FALSE(t.f.element("provider-key-globex"));
    // No click is needed before typing: ending the key entry has moved the focus back to the
    // search field.
    t.f.h.type_text("INI");
    t.f.frame();
    // The query is kept as typed, capitals included, yet Enter finds Initech with it: the match
    // ignores case.
    EXPECT_EQ(t.state().query, "INI");
    t.f.key("enter");
    EXPECT_EQ(t.state().editing, "initech");

    // Without the engine the command refuses at once.
    t.f.set([](Root& r) { r.set_client(std::nullopt); });
    EXPECT_EQ(run(t.f, "set_provider_key", R"({"provider":"initech","key":"sk-4"})"),
        R"({"ok":false,"error":"the server is not ready yet"})");
    // Still the one body from before: set_key refuses before it starts a worker.
    EXPECT_EQ(t.auth_bodies().size(), 1u);
}

TEST(ProvidersDialog, OpeningAgainKeepsTheEntryAndOnlyTheNewestListCounts)
{
    Dialog t("");
    t.type_key("sk-9");
    // The error is planted directly, so that its absence after the second opening shows that
    // open() clears it while the key entry stays.
    t.f.set([](Root& r) { providers::Testing::state(r.providers).dialog.error = "old"; });
    t.f.run(model::Command::OpenProviders {});
    EXPECT_EQ(t.state().editing, "globex");
    EXPECT_FALSE(t.state().error);
    EXPECT_TRUE(t.f.element("provider-key-globex"));
    // The message below carries the number before the latest and an empty list; were it applied,
    // the room would hold no providers instead of three.
    auto token = t.state().load_token;
    t.f.handle(Msg::ProviderAuth { providers::ProvidersMsg {
        providers::ProvidersMsg::Loaded { std::vector<qvx_api::ProviderInfo> {}, token - 1 } } });
    EXPECT_EQ(t.f.r().providers.list().size(), 3u) << "a stale answer is dropped";
    t.f.run(model::Command::CloseProviders {});
    EXPECT_FALSE(t.state().open);
    EXPECT_FALSE(t.state().editing);
    EXPECT_FALSE(t.f.element("providers"));
}

// The room's part of the snapshot: the list, nothing of the dialog.
TEST(ProvidersSnapshot, ListsTheProvidersAndNothingOfTheDialog)
{
    core_testing::RootFixture f;
    f.set([](Root& r) {
        auto& st = providers::Testing::state(r.providers);
        st.list = { { "acme", "Acme", true } };
        // The dialog's fields are filled without opening it, so that the snapshot has something of
        // the dialog to leave out.
        st.dialog.editing = "acme";
        st.dialog.query = "ac";
        r.mark_snapshot_stale();
    });
    f.with([](Root& r, ui::Window&, RootCx&) { r.fresh_snapshot(); });
    auto snap = f.snapshot->copy();
    EXPECT_EQ(base::json::write(snap.as_object().at("providers")),
        R"([{"id":"acme","name":"Acme","connected":true}])");
    // The quotes are part of the search, since a bare ac would also be found inside "acme".
    EXPECT_EQ(base::json::write(snap).find("\"ac\""), std::string::npos);
}

}
