// The providers' records: the search's order and the answers of the list and key jobs.

#include <app/providers/state.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qvx_api::ProviderInfo;
using List = std::vector<ProviderInfo>;

// Reduces rows to their ids, so an expected order can be written as plain strings. The pointers
// lead into the state's own list, which must stay unchanged until this returns.
std::vector<std::string> ids(std::vector<ProviderInfo const*> const& rows)
{
    std::vector<std::string> out;
    for (auto const* p : rows)
        out.push_back(p->id);
    return out;
}

TEST(Providers, TheSearchKeepsByNameOrIdAndPutsConnectedFirstThenByName)
{
    providers::ProvidersState st;
    // The order is scrambled on purpose for the sort: `beta-2` stands before `beta-1` with the
    // same lower-cased name, so breaking the tie by id would show up as a swap.
    st.list = { { "zeta", "Zeta", false }, { "beta-2", "beta", false }, { "omega", "Omega", true },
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
        EXPECT_EQ(ids(st.visible(c.query)), c.shown);
    }
}

TEST(Providers, OnlyTheNewestListRequestIsApplied)
{
    providers::ProvidersState st;
    auto& d = st.dialog;
    st.list = { { "old", "Old", false } };
    d.load_token = 2;
    d.loading = true;
    // Token 1 does not match `load_token` 2, so `loaded()` returns before it touches the list or
    // either flag.
    st.loaded(1, List { { "stale", "Stale", false } });
    EXPECT_EQ(st.list, (List { { "old", "Old", false } }));
    EXPECT_TRUE(d.loading);
    EXPECT_FALSE(d.loaded);

    // A failure ends the loading and counts as loaded too, but the entries already held are kept.
    st.loaded(2, std::string("connection refused"));
    EXPECT_EQ(d.error, "Could not load the providers: connection refused");
    EXPECT_EQ(st.list, (List { { "old", "Old", false } }));
    EXPECT_FALSE(d.loading);
    EXPECT_TRUE(d.loaded);

    // An answer does not use up its token, so 2 is accepted again; this success also clears the
    // earlier error.
    st.loaded(2, List { { "new", "New", true } });
    EXPECT_FALSE(d.error);
    EXPECT_EQ(st.list, (List { { "new", "New", true } }));
}

TEST(Providers, ASavedKeyMarksTheProviderAndClosesItsEntryOnly)
{
    struct Case {
        std::string name;
        std::string id;
        // The provider whose key field is open before the save; it may differ from `id`.
        std::optional<std::string> editing;
        std::optional<std::string> error;
        // Empty means no list came back and a string means that reading it failed; both lead
        // `saved()` to mark the provider itself.
        std::optional<providers::ListOutcome> reload;
        bool stored;
        List list;
        std::optional<std::string> notice, shown_error, editing_after;
    };
    List const start { { "acme", "Acme", false }, { "glob", "Globex", false } };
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
        providers::ProvidersState st;
        st.list = start;
        st.dialog.editing = c.editing;
        // A leftover notice makes the clearing in `begin_save()` visible, and in the refused case
        // proves that it does not come back.
        st.dialog.notice = "old notice";
        st.begin_save(c.id);
        EXPECT_EQ(st.dialog.saving, c.id);
        EXPECT_FALSE(st.dialog.notice);
        // `saved()` takes the error and the reload by value, so moving the list out of its own
        // copy leaves the constant case intact.
        EXPECT_EQ(st.saved(c.id, c.error, c.reload), c.stored);
        auto const& d = st.dialog;
        EXPECT_FALSE(d.saving);
        // The whole list is compared, which also catches a change to another provider's row. An
        // unlisted provider is appended with its id as its name.
        EXPECT_EQ(st.list, c.list);
        EXPECT_EQ(d.notice, c.notice);
        EXPECT_EQ(d.error, c.shown_error);
        // The field closes only when it belongs to the saved provider: storing `initech` while
        // `acme` is being edited leaves `acme` open.
        EXPECT_EQ(d.editing, c.editing_after);
    }
}

}
