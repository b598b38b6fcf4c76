/*
 * Checks the provider list through the view model: searching and ordering, list answers matched by
 * token, the outcome of saving a key, and what the snapshot exposes. The tests set the view
 * model's fields directly and then hand it the answers a worker would post, so no engine or thread
 * is involved.
 */
#include <app/model/viewmodel.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qvx_api::ProviderInfo;
using List = std::vector<ProviderInfo>;

// Reduces the rows to their ids, so that a failed comparison prints the order at a glance.
std::vector<std::string> ids(std::vector<ProviderInfo const*> const& rows)
{
    std::vector<std::string> out;
    for (auto const* p : rows)
        out.push_back(p->id);
    return out;
}

TEST(Providers, TheSearchKeepsByNameOrIdAndPutsConnectedFirstThenByName)
{
    model::ViewModel vm;
    // "beta-2" stands before "beta-1" and both names lower-case to "beta", so a sort that is not
    // stable, or one that falls back to the id, could swap them.
    vm.providers = { { "zeta", "Zeta", false }, { "beta-2", "beta", false }, { "omega", "Omega", true },
        { "beta-1", "Beta", false }, { "acme", "Acme", true }, { "glob", "Glob\u00C9x", false } };
    struct Case {
        std::string query;
        std::vector<std::string> shown;
    };
    Case const cases[] = {
        // Equal lower-cased names keep the engine's order.
        { "", { "acme", "omega", "beta-2", "beta-1", "glob", "zeta" } },
        { "   ", { "acme", "omega", "beta-2", "beta-1", "glob", "zeta" } },
        { "  BETA ", { "beta-2", "beta-1" } },
        { "-1", { "beta-1" } }, // the id alone holds it
        { "\u00C9X", { "glob" } }, // lower-cased beyond ASCII
        { "nothing", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(ids(vm.visible_providers(c.query)), c.shown);
    }
}

TEST(Providers, OnlyTheNewestListRequestIsApplied)
{
    model::ViewModel vm;
    auto& d = vm.providers_dialog;
    vm.providers = { { "old", "Old", false } };
    d.load_token = 2;
    d.loading = true;
    // Token 1 is older than the awaited 2: the answer is dropped whole, and `loading` stays set
    // because the newer request is still open.
    vm.providers_loaded(1, List { { "stale", "Stale", false } });
    EXPECT_EQ(vm.providers, (List { { "old", "Old", false } }));
    EXPECT_TRUE(d.loading);
    EXPECT_FALSE(d.loaded);

    // A failure also ends the load and counts as loaded, but the rows already listed stay.
    vm.providers_loaded(2, std::string("connection refused"));
    EXPECT_EQ(d.error, "Could not load the providers: connection refused");
    EXPECT_EQ(vm.providers, (List { { "old", "Old", false } }));
    EXPECT_FALSE(d.loading);
    EXPECT_TRUE(d.loaded);

    // An answer does not use up its token, so the same one is accepted again; success clears the
    // earlier error.
    vm.providers_loaded(2, List { { "new", "New", true } });
    EXPECT_FALSE(d.error);
    EXPECT_EQ(vm.providers, (List { { "new", "New", true } }));
}

TEST(Providers, ASavedKeyMarksTheProviderAndClosesItsEntryOnly)
{
    // The fields up to `reload` are what goes in; those from `stored` on are what must come out.
    struct Case {
        std::string name;
        std::string id;
        std::optional<std::string> editing;
        std::optional<std::string> error;
        std::optional<providers::ListOutcome> reload;
        bool stored;
        List list;
        std::optional<std::string> notice, shown_error, editing_after;
    };
    // "glob" is named "Globex", so the notices show that the name is used and not the id.
    List const start { { "acme", "Acme", false }, { "glob", "Globex", false } };
    // The last case saves "initech" while the field of "acme" is open: the unlisted provider gets
    // a row with its id as its name, and the other field stays open.
    Case const cases[] = {
        { "refused: the entry stays open for another try", "acme", "acme", "the key was refused",
            std::nullopt, false, start, std::nullopt, "Could not save the key: the key was refused", "acme" },
        { "stored, the list read again", "acme", "acme", std::nullopt,
            List { { "acme", "Acme", true }, { "glob", "Globex", false } }, true,
            { { "acme", "Acme", true }, { "glob", "Globex", false } }, "Acme connected", std::nullopt,
            std::nullopt },
        { "stored, the list not read: marked here", "glob", "glob", std::nullopt, std::string("timeout"),
            true, { { "acme", "Acme", false }, { "glob", "Globex", true } }, "Globex connected", std::nullopt,
            std::nullopt },
        { "stored for a provider not listed", "initech", "acme", std::nullopt, std::nullopt, true,
            { { "acme", "Acme", false }, { "glob", "Globex", false }, { "initech", "initech", true } },
            "initech connected", std::nullopt, "acme" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        model::ViewModel vm;
        vm.providers = start;
        vm.providers_dialog.editing = c.editing;
        // Left over from an earlier save, to show that starting a new one clears it.
        vm.providers_dialog.notice = "old notice";
        vm.begin_provider_save(c.id);
        EXPECT_EQ(vm.providers_dialog.saving, c.id);
        EXPECT_FALSE(vm.providers_dialog.notice);
        EXPECT_EQ(vm.provider_saved(c.id, c.error, c.reload), c.stored);
        auto const& d = vm.providers_dialog;
        EXPECT_FALSE(d.saving);
        EXPECT_EQ(vm.providers, c.list);
        EXPECT_EQ(d.notice, c.notice);
        EXPECT_EQ(d.error, c.shown_error);
        EXPECT_EQ(d.editing, c.editing_after);
    }
}

TEST(Providers, TheSnapshotListsTheProvidersAndNothingOfTheDialog)
{
    model::ViewModel vm;
    vm.providers = { { "acme", "Acme", true } };
    vm.providers_dialog.editing = "acme";
    // The query is a text that does not occur in quotes among the provider's own values.
    vm.providers_dialog.query = "ac";
    auto snap = vm.snapshot();
    EXPECT_EQ(base::json::write(snap.as_object().at("providers")),
        R"([{"id":"acme","name":"Acme","connected":true}])");
    // Searched with its quotes, since a bare ac would be found inside "acme".
    EXPECT_EQ(base::json::write(snap).find("\"ac\""), std::string::npos);
}

}
