/*
 * These tests drive a ViewModel built from empty stored state through its own operations and read
 * the outcome back through its getters. They cover three areas: the lists of models and agents
 * with the choices made from them, the permission mode of a session, and the review comments that
 * are gathered into one prompt. The order of calls matters: a choice is checked against the lists
 * given before it, and agents, modes and reviews need a session that was listed and switched to.
 * Two helpers that need no view model, parse_answers and toggle_choice, are checked along the way.
 */
#include <app/model/answers.hpp>
#include <app/model/testing.hpp>
#include <app/model/viewmodel.hpp>

#include <gtest/gtest.h>

namespace {

using model::PermissionMode;
using model::ViewModel;
using model_test::json;

// Each pair is a map key and a display name. The first field of the Model stays empty, so an id
// such as "a/y" has to come from the provider's id and the key.
qvx_api::Provider provider(std::string id, std::vector<std::pair<std::string, std::string>> models)
{
    qvx_api::Provider p { id, "", {} };
    for (auto& [key, name] : models)
        p.models.insert_or_assign(key, qvx_api::Model { "", name, {} });
    return p;
}

TEST(ViewModelChoices, ListsModelsAndPicksTheDefault)
{
    auto vm = ViewModel::from_stored({});
    qvx_api::ProviderList list;
    list.providers = { provider("a", { { "x", "c" }, { "y", "b-Model" }, { "z", "A-model" } }),
        provider("b", { { "m", "" } }) };
    // No model "missing" exists under "a", so that default is passed over and "b/m" becomes the
    // default.
    list.default_.insert_or_assign("a", "missing");
    list.default_.insert_or_assign("b", "m");
    vm.set_providers(list, std::nullopt);
    std::vector<std::string> names;
    for (auto const& m : vm.settings().models)
        names.push_back(m.name);
    // The list is ordered by name, not by key: keys x, y, z would give "c" first. The model with
    // an empty name shows its key, "m".
    EXPECT_EQ(names, (std::vector<std::string> { "A-model", "b-Model", "c", "m" }));
    EXPECT_EQ(vm.default_model(), "b/m");
    EXPECT_EQ(vm.active_model(), "b/m");
    // A default passed beside the list wins over the list's own.
    vm.set_providers(list, "a/x");
    EXPECT_EQ(vm.default_model(), "a/x");

    // A refused id must leave no trace, hence the check of next_model. The accepted one is then
    // kept with no session active.
    EXPECT_EQ(vm.set_model("nope/x").error().text(), "unknown model: nope/x");
    EXPECT_FALSE(vm.next_model());
    EXPECT_TRUE(vm.set_model("a/y").has_value());
    EXPECT_EQ(vm.chosen_model_for_active(), "a/y");
    EXPECT_EQ(vm.model_name("a/y"), "b-Model");
}

TEST(ViewModelChoices, KeepsAgentsModesAndSkills)
{
    auto vm = ViewModel::from_stored({});
    // Only agents a user can pick stay: "explore" drops out as a subagent and "secret" by its last
    // flag, while "all" counts as pickable. Descriptions are trimmed, and an absent one becomes
    // empty.
    vm.set_agents(
        { { "build", "  Builds  ", "primary", false }, { "explore", std::nullopt, "subagent", false },
            { "secret", std::nullopt, "primary", true }, { "plan", std::nullopt, "all", false } });
    EXPECT_EQ(
        vm.settings().agents, (std::vector<model::AgentInfo> { { "build", "Builds" }, { "plan", "" } }));
    // The name is checked before the session, so "explore" is unknown even with no session, while
    // the listed "plan" gets as far as the missing session.
    EXPECT_EQ(vm.set_agent("explore").error().text(), "unknown agent: explore");
    EXPECT_EQ(vm.set_agent("plan").error().text(), "no active session");

    vm.set_sessions({ model_test::session("s", "S", "/p", 1) });
    vm.switch_session("s");
    auto previous = vm.set_session_mode("s", PermissionMode::accept_edits);
    EXPECT_EQ(previous, PermissionMode::default_);
    vm.set_session_mode("s", PermissionMode::plan);
    // A failure undoes a change only while the mode that failed is still the current one. Here
    // accept_edits has already given way to plan, so its late failure is ignored; the next call
    // names plan and brings accept_edits back.
    vm.session_mode_failed("s", PermissionMode::accept_edits, PermissionMode::default_);
    EXPECT_EQ(vm.active_mode(), PermissionMode::plan);
    vm.session_mode_failed("s", PermissionMode::plan, PermissionMode::accept_edits);
    EXPECT_EQ(vm.active_mode(), PermissionMode::accept_edits);
    // A mode chosen here wins over an older one in the next list, until the engine agrees.
    vm.set_session_mode("s", PermissionMode::dont_ask);
    vm.set_sessions({ model_test::session("s", "S", "/p", 1) });
    EXPECT_EQ(vm.active_mode(), PermissionMode::dont_ask);

    auto answers = [](char const* text) {
        auto v = json(text);
        return model::parse_answers(&v);
    };
    // A bare string counts as a list of one answer. One element of another type, or an object in
    // place of the outer array, voids the whole result.
    EXPECT_EQ(
        answers(R"(["a",["b","c"]])"), (std::vector<std::vector<std::string>> { { "a" }, { "b", "c" } }));
    EXPECT_FALSE(answers(R"(["a",1])"));
    EXPECT_FALSE(answers(R"({})"));
    // With true the choice is toggled among the others; with false it replaces them all.
    EXPECT_EQ(model::toggle_choice({ "a", "b" }, "a", true), (std::vector<std::string> { "b" }));
    EXPECT_EQ(model::toggle_choice({ "a", "b" }, "c", true), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(model::toggle_choice({ "a", "b" }, "c", false), (std::vector<std::string> { "c" }));
}

TEST(ViewModelReview, CommentsAndTheReviewPrompt)
{
    auto vm = ViewModel::from_stored({});
    vm.set_sessions({ model_test::session("s", "S", "/p", 1) });
    vm.switch_session("s");
    EXPECT_EQ(vm.take_stale_diff(), "s");
    // Both files share these rows. An added line is found by its new number, 12, and a removed one
    // by its old number, 7.
    auto rows = std::make_shared<std::vector<diff::Row> const>(std::vector<diff::Row> {
        { diff::RowKind::added, std::nullopt, 12, "let x = 1;" },
        { diff::RowKind::removed, 7, std::nullopt, "old line" },
    });
    vm.set_diff("s", { { "b.txt", rows, 1, 1 }, { "a.txt", rows, 1, 1 } });
    EXPECT_EQ(vm.take_stale_diff(), std::nullopt);
    EXPECT_EQ(vm.add_comment({ "c.txt", "x", 1, false }).error().text(), "not a changed file: c.txt");
    EXPECT_EQ(vm.add_comment({ "b.txt", "x", 0, false }).error().text(), "line must be 1 or more");
    EXPECT_EQ(vm.add_comment({ "b.txt", "   ", 1, false }).error().text(), "comment is empty");
    // The stored text is trimmed and its CRLF becomes a single newline, as the prompt below shows.
    ASSERT_TRUE(vm.add_comment({ "b.txt", "  Name it\r\nbetter  ", 12, false }));
    ASSERT_TRUE(vm.add_comment({ "a.txt", "Why?", 3, false }));
    ASSERT_TRUE(vm.add_comment({ "b.txt", "Keep this", 7, true }));
    EXPECT_EQ(vm.remove_comment(5).error().text(), "no comment 5");
    EXPECT_EQ(vm.take_review().value(),
        "Please address these review comments on your changes:\n\n## b.txt\n\nb.txt:12\n> +let x = 1;\nName "
        "it\nbetter\n"
        "\nb.txt:7 (removed line)\n> -old line\nKeep this\n\n## a.txt\n\na.txt:3\nWhy?");
    EXPECT_EQ(vm.take_review().error().text(), "no review comments");
    EXPECT_TRUE(vm.diff().comments.empty());

    ASSERT_TRUE(vm.add_comment({ "a.txt", "one", 1, false }));
    ASSERT_TRUE(vm.remove_comment(0));
    // Removing the last comment drops the session's entry altogether, not just its contents.
    EXPECT_FALSE(vm.review_comments().contains("s"));
}

}
