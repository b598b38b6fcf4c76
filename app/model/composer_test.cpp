/*
 * These tests put text and file results straight into a view model's composer and check what its
 * operations make of them. One group follows a completion from finding the token through moving
 * the highlight to accepting a suggestion; the other follows a prompt and its attachments as they
 * are taken, put back or restored. Setting the text directly triggers nothing, so each completion
 * test calls on_composer_changed itself before it looks at the suggestions.
 */
#include <app/model/testing.hpp>
#include <app/model/viewmodel.hpp>

#include <gtest/gtest.h>

namespace {

using model::ViewModel;

qvx_api::CommandInfo command(std::string_view name, std::optional<std::string> description = std::nullopt,
    std::optional<std::string> hint = std::nullopt)
{
    qvx_api::CommandInfo c;
    c.name = name;
    c.description = std::move(description);
    c.argument_hint = std::move(hint);
    return c;
}

std::vector<std::string> offered(ViewModel const& vm)
{
    std::vector<std::string> out;
    for (auto const& s : vm.composer().suggestions)
        out.push_back(s.value);
    return out;
}

// The commands are picked for their edge cases: one already has a slash, one repeats the built-in
// "clear", one starts with a capital, and the twelve together overrun the limit of ten
// suggestions.
ViewModel typing(std::string text)
{
    auto vm = ViewModel::from_stored({});
    vm.set_commands({ command("review", "Review a change", "[file]"), command("/release", "Cut a release"),
        command("clear", "engine's own"), command("Rename"), command("x1"), command("x2"), command("x3"),
        command("x4"), command("x5"), command("x6"), command("x7"), command("x8") });
    model::Testing::composer(vm).text = std::move(text);
    return vm;
}

TEST(ViewModelComposer, FindsTheTokenBeingCompleted)
{
    // A mention of "" and none at all are different results: the first is a bare "@" that asks for
    // files, the second means there is nothing to look up.
    struct Case {
        char const* text;
        std::vector<std::string> offered;
        std::optional<std::string> mention;
    };
    std::vector<std::string> const files { "docs/guide.md", "docs/GUIDE-old.md", "src/main.rs" };
    // For "/" the ten places go to the built-in clear, review, release, Rename and x1 to x6; the
    // engine's own clear is a duplicate, and x7 and x8 do not fit.
    Case const cases[] = {
        { "/", { "/clear", "/review", "/release", "/Rename", "/x1", "/x2", "/x3", "/x4", "/x5", "/x6" },
            std::nullopt },
        { "/Re", { "/review", "/release", "/Rename" }, std::nullopt },
        { "/review now", {}, std::nullopt },
        { "see @docs/gu", { "docs/guide.md", "docs/GUIDE-old.md" }, "docs/gu" },
        { "see@docs", {}, std::nullopt },
        { "@a b", {}, std::nullopt },
        { "/review @src", { "src/main.rs" }, "src" },
        { "@", { "docs/guide.md", "docs/GUIDE-old.md", "src/main.rs" }, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets its own view model, so no token or highlight carries over from the one
        // before.
        auto vm = typing(c.text);
        // The same files are held in every case, so an empty list for "see@docs" or "@a b" shows
        // that no token was found, not that files were lacking.
        model::Testing::suggest(vm).file_results = files;
        EXPECT_EQ(vm.on_composer_changed(), c.mention);
        EXPECT_EQ(offered(vm), c.offered);
    }
    auto vm = typing("/rev");
    vm.on_composer_changed();
    EXPECT_EQ(vm.composer().suggestions.at(0).detail, "[file]  Review a change");
    EXPECT_EQ(vm.composer().suggestions.at(0).label, "/review");
}

TEST(ViewModelComposer, KeepsTheSelectionWhileTheTokenStays)
{
    auto vm = typing("see @do");
    model::Testing::suggest(vm).file_results = { "docs/a", "docs/b", "docs/c" };
    vm.on_composer_changed();
    model::Testing::suggest(vm).selected = 2;
    // The query is still "do", so the results are taken; the highlight at 2 is pulled back to 0,
    // the only entry left.
    vm.set_file_results("do", { "docs/only" });
    EXPECT_EQ(vm.suggest().selected, 0u);
    // The call above stored a single file, so three are put back to give the highlight room to
    // stand at 2.
    model::Testing::suggest(vm).file_results = { "docs/a", "docs/b", "docs/c" };
    vm.on_composer_changed();
    model::Testing::suggest(vm).selected = 2;
    // The same text gives the same token, and the highlight stays at 2.
    vm.on_composer_changed();
    EXPECT_EQ(vm.suggest().selected, 2u);
    // One more letter makes another token, which sends the highlight to the top even though the
    // old index could have been kept.
    model::Testing::composer(vm).text = "see @doc";
    vm.on_composer_changed();
    EXPECT_EQ(vm.suggest().selected, 0u);
    // The token now asks for "doc", so an answer for "do" is ignored and the three results stay.
    vm.set_file_results("do", { "stale" });
    EXPECT_EQ(vm.suggest().file_results.size(), 3u);
}

TEST(ViewModelComposer, AcceptsSuggestions)
{
    auto vm = typing("see @docs/gu");
    model::Testing::suggest(vm).file_results = { "docs/guide.md" };
    vm.on_composer_changed();
    auto accepted = vm.accept_suggestion(std::nullopt);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(std::get<model::NewComposerText>(*accepted).text, "see @docs/guide.md ");
    EXPECT_TRUE(vm.composer().suggestions.empty());
    // Accepting cleared the list, so even index 0 is now out of range.
    EXPECT_EQ(vm.accept_suggestion(0).error().text(), "no suggestion to accept");

    vm = typing("/cl");
    vm.on_composer_changed();
    EXPECT_EQ(std::get<model::RunSlashCommand>(vm.accept_suggestion(0).value()).name, "clear");

    // "x" holds no token, so a file suggestion put in by hand passes the index check but has no
    // '@' to replace.
    vm = typing("x");
    model::Testing::composer(vm).suggestions.push_back({ "a.txt", "a.txt", "", suggest::Kind::file });
    EXPECT_EQ(vm.accept_suggestion(0).error().text(), "the suggestion no longer matches the text");
}

TEST(ViewModelComposer, StepsTheHighlightRoundTheSuggestions)
{
    auto vm = typing("/re");
    vm.on_composer_changed();
    ASSERT_EQ(offered(vm), (std::vector<std::string> { "/review", "/release", "/Rename" }));
    struct Step {
        bool down;
        std::size_t selected;
    };
    // Starting from 0, three steps down go 1, 2 and round to 0, and one step up goes round to 2.
    for (auto [down, selected] :
        { Step { true, 1 }, Step { true, 2 }, Step { true, 0 }, Step { false, 2 } }) {
        vm.step_suggestion(down);
        EXPECT_EQ(vm.suggest().selected, selected);
    }
    vm.dismiss_suggestions();
    // With an empty list a step does nothing, where the modulo would otherwise divide by zero.
    vm.step_suggestion(false);
    EXPECT_EQ(vm.suggest().selected, 0u) << "nothing shown, nothing highlighted";
}

TEST(ViewModelComposer, PutsARewoundPromptBackInItsSessionsComposerOrDraft)
{
    auto vm = typing("");
    vm.switch_session("ses_a");
    // This session is not the active one, so its text is held as a draft; the composer belongs to
    // "ses_a".
    vm.set_draft("ses_b", "an older draft");
    model::Testing::composer(vm).text = "typed since";
    // The prompt replaces "typed since" and is not joined to it. The same goes for the older draft
    // of "ses_b" below, which leaves the composer alone.
    vm.put_back_prompt("ses_a", "Fix the parser");
    EXPECT_EQ(vm.composer().text, "Fix the parser");
    vm.put_back_prompt("ses_b", "Write the docs");
    EXPECT_EQ(vm.drafts().at("ses_b"), "Write the docs");
    EXPECT_EQ(vm.composer().text, "Fix the parser");
}

// The name is set apart from the path so that a test can tell which of two files at one path was
// kept.
model::Attachment attachment(std::string path, std::string name)
{
    return { {}, path, { "text/plain", std::move(name), "file://" + path } };
}

TEST(ViewModelComposer, TakesThePromptAndItsAttachments)
{
    auto vm = typing("and add a test");
    vm.add_attachment(attachment("/a", "first"));
    vm.add_attachment(attachment("/b", "b"));
    // The same path again: the list stays at two, and "second" takes the first one's place at
    // index 0.
    vm.add_attachment(attachment("/a", "second"));
    ASSERT_EQ(vm.composer().attachments.size(), 2u);
    EXPECT_EQ(vm.composer().attachments[0].file.filename, "second");
    EXPECT_EQ(vm.remove_attachment(5).error().text(), "no attachment 5");
    // The restored text goes before the typed text with a newline between, and the restored "/b"
    // takes over index 1.
    vm.restore_start_prompt({ "Fix the parser", { attachment("/b", "restored") } });
    EXPECT_EQ(vm.composer().text, "Fix the parser\nand add a test");
    EXPECT_EQ(vm.composer().attachments[1].file.filename, "restored");
    EXPECT_EQ(vm.take_composer(), "Fix the parser\nand add a test");
    EXPECT_EQ(vm.composer().text, "");
    // take_composer took only the text, so both files are still there to be taken separately.
    auto files = vm.take_attachments();
    EXPECT_EQ(files.size(), 2u);
    EXPECT_TRUE(vm.composer().attachments.empty());
    // With nothing typed the prompt comes back alone, without a trailing newline.
    vm.restore_start_prompt({ "Fix the parser", {} });
    EXPECT_EQ(vm.composer().text, "Fix the parser");
}

}
