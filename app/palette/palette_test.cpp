// The palette's catalogue for a state, what a query ranks first, and running an entry in a root.

#include <app/keys/bindings.hpp>
#include <app/model/keymap.hpp>
#include <app/model/testing.hpp>
#include <app/palette/catalogue.hpp>

#include <app/shell/testing.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/window.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

namespace {

using model::Command;

// Each text becomes a text part of its own, so a reply can be built from several parts.
model::Message message(std::string id, std::string role, std::vector<std::string> texts)
{
    model::Message m { std::move(id), std::move(role), {}, {}, 0 };
    for (auto& t : texts)
        m.parts.push_back(model::TextPart { std::move(t) });
    return m;
}

// Three sessions in /p, "Fix the parser" active; a second project; a finished turn.
model::ViewModel state()
{
    model::ViewModel vm;
    // The third session has an empty title on purpose: the catalogue has to name it "Untitled
    // session", which the queries and titles below rely on.
    model::Testing::sessions(vm) = {
        { "ses_a", "Fix the parser", false, std::nullopt, false, "/p", std::nullopt, 3 },
        { "ses_b", "Write docs", false, std::nullopt, false, "/p", std::nullopt, 2 },
        { "ses_c", "", false, std::nullopt, false, "/p", std::nullopt, 1 },
    };
    model::Testing::active_session_id(vm) = "ses_a";
    model::Testing::projects(vm) = { { "/p" }, { "/home/me/quill" } };
    model::Testing::active_project(vm) = "/p";
    // The reply has two parts, so copying it shows how parts are joined.
    model::Testing::transcript(vm) = { message("msg_1", "user", { "fix it" }),
        message("msg_2", "assistant", { "Done.", "Tests pass." }) };
    model::Testing::settings(vm).models = { { "acme/acme-large", "Acme Large", "Acme" } };
    return vm;
}

// The ids in catalogue order, with dictation off and the real key table's labels as hints.
std::vector<std::string> ids(model::ViewModel const& vm)
{
    std::vector<std::string> out;
    for (auto const& e : palette::entries(vm, false, keymap::label_for))
        out.push_back(e.id);
    return out;
}

bool has(std::vector<std::string> const& list, std::string_view id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Each query runs through the real catalogue and filter, and just the first row is compared, so
// entries may be added lower down without touching the table.
TEST(PaletteCatalogue, RanksTheseEntriesFirstForTheseQueries)
{
    auto vm = state();
    struct Case {
        std::string_view query, first;
    };
    // The empty query scores every entry alike, so catalogue order decides. "go to" starts the
    // titles of both listed sessions, and the tie leaves ses_b ahead of ses_c. "o f" is found
    // whole at character 2 of "Show frame timing", giving (0, 2), while "Open folder…" has only
    // the letters in order, at 0 and 5, giving (1, 5).
    constexpr Case cases[] = {
        { "", "new_session" }, { "new", "new_session" }, { "NEW WORK", "new_worktree_session" },
        { "settings", "open_settings" }, { "shortcuts", "show_shortcuts" }, { "rename", "rename_session" },
        { "docs", "session:ses_b" }, { "untitled", "session:ses_c" }, { "go to", "session:ses_b" },
        { "quill", "project:/home/me/quill" }, { "switch", "project:/home/me/quill" }, { "gtp", "git_push" },
        { "theme dark", "theme_dark" }, { "copy", "copy_last_reply" }, { "rewind", "rewind" },
        { "verbose", "transcript_view_verbose" },
        { "o f", "frame_timing" }, // "Show frame timing" holds it with its blank, ahead of "Open folder…"
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.query));
        auto listed = palette::filter(palette::entries(vm, false, keymap::label_for), c.query);
        // Stops the case here, since front() on an empty list is undefined.
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed.front().id, c.first);
    }
}

// Compares the offered ids for three states: an active session with a row, no active session, and
// an active id that no row has.
TEST(PaletteCatalogue, RowsFollowTheState)
{
    auto vm = state();
    auto with = ids(vm);
    for (auto id :
        { "rename_session", "delete_session", "pin_session", "fork_session", "rewind", "show_changes",
            "switch_model", "session:ses_b", "session:ses_c", "project:/home/me/quill", "copy_last_reply" })
        EXPECT_TRUE(has(with, id)) << id;
    // The active session and project are not offered as places to go to, and the rest need
    // something this state lacks, such as a pinned session or an open pane.
    for (auto id : { "session:ses_a", "project:/p", "undo_rewind", "close_split", "retry", "send_review",
             "switch_agent", "close_pane", "unpin_session", "jump_chapter", "show_plan" })
        EXPECT_FALSE(has(with, id)) << id;

    // Without an active session the entries that act on one disappear, and ses_a turns into a
    // session to go to.
    auto none = state();
    model::Testing::active_session_id(none).reset();
    auto without = ids(none);
    for (auto id :
        { "rename_session", "delete_session", "pin_session", "fork_session", "rewind", "show_changes" })
        EXPECT_FALSE(has(without, id)) << id;
    EXPECT_TRUE(has(without, "session:ses_a"));

    auto gone = state();
    // The two kinds of condition part here: renaming needs the session's row, while showing the
    // changes needs only an active id.
    model::Testing::active_session_id(gone) = "ses_zz"; // not among the rows
    auto stale = ids(gone);
    EXPECT_FALSE(has(stale, "rename_session"));
    EXPECT_TRUE(has(stale, "show_changes"));
    EXPECT_TRUE(has(stale, "session:ses_a"));
}

// The state is bent so that each entry with two forms shows the less usual one: pinned, a pane
// open, another transcript view, a large font.
TEST(PaletteCatalogue, TitlesHintsAndTargets)
{
    auto vm = state();
    model::Testing::sessions(vm)[0].pinned = true;
    model::Testing::settings(vm).user.transcript_view = settings::TranscriptView::thinking;
    // At 20 the size can only go down, so the increase is not offered.
    model::Testing::settings(vm).user.font_size = 20;
    // With the tasks pane already shown, its toggle must target no pane, and close_pane becomes
    // available.
    model::Testing::panes(vm).right = model::Pane::tasks;
    // Parts that are blank or empty do not make a reply that can be copied.
    model::Testing::transcript(vm).push_back(message("msg_3", "assistant", { "  ", "" }));
    // Keyed by id for direct lookup. The key is copied before the item is moved into place, and
    // at() throws when an entry is missing, which fails the test.
    std::map<std::string, palette::Item> by_id;
    for (auto& item : palette::catalogue(vm, false, keymap::label_for))
        by_id.emplace(item.entry.id, std::move(item));

    auto const& unpin = by_id.at("unpin_session");
    EXPECT_EQ(unpin.entry.title, "Unpin session");
    // std::get throws if the target is of another kind, so this checks the kind as well as the
    // command.
    EXPECT_EQ(std::get<palette::Target::Run>(unpin.target.kind).command,
        Command(Command::PinSession { "ses_a", false }));
    EXPECT_EQ(by_id.at("new_session").entry.shortcut, "Ctrl+N");
    EXPECT_EQ(by_id.at("search_history").entry.shortcut, "Ctrl+Shift+H");
    EXPECT_EQ(by_id.at("close_pane").entry.shortcut, "Esc");
    EXPECT_EQ(by_id.at("play_intro").entry.shortcut, std::nullopt);
    EXPECT_EQ(std::get<palette::Target::Run>(by_id.at("toggle_tasks").target.kind).command,
        Command(Command::OpenPane { model::Pane::none }));
    // Thinking now: the other two views, the one after it in the cycle with the key.
    EXPECT_FALSE(by_id.contains("transcript_view_thinking"));
    EXPECT_EQ(by_id.at("transcript_view_normal").entry.shortcut, std::nullopt);
    EXPECT_EQ(by_id.at("transcript_view_verbose").entry.shortcut, "Ctrl+O");
    EXPECT_EQ(by_id.at("transcript_view_verbose").entry.title, "Transcript view: verbose");
    EXPECT_TRUE(by_id.contains("font_size_decrease"));
    EXPECT_FALSE(by_id.contains("font_size_increase"));
    // Only the last assistant message counts, and it has no text.
    EXPECT_FALSE(by_id.contains("copy_last_reply"));
    EXPECT_EQ(by_id.at("session:ses_c").entry.title, "Go to session: Untitled session");
    EXPECT_TRUE(std::holds_alternative<palette::Target::Rename>(by_id.at("rename_session").target.kind));

    // Removing the blank message makes the earlier reply the last one again; its two parts come
    // back joined by an empty line.
    model::Testing::transcript(vm).pop_back();
    auto copy = palette::target(vm, false, keymap::label_for, "copy_last_reply");
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(std::get<palette::Target::Copy>(copy->kind).text, "Done.\n\nTests pass.");
    EXPECT_FALSE(palette::target(vm, false, keymap::label_for, "no_such").has_value());
}

// For ids with a colon only the text before it counts, so any session or project id gets the
// folder icon. Entries without a picture of their own kind, such as renaming and unpinning, share
// the command icon.
TEST(PaletteCatalogue, IconsByTheIdsPrefix)
{
    struct Case {
        std::string_view id, icon;
    };
    constexpr Case cases[] = {
        { "new_session", "icons/plus.svg" },
        { "git_push", "icons/git-branch.svg" },
        { "session:ses_a", "icons/folder.svg" },
        { "project:/p", "icons/folder.svg" },
        { "theme_system", "icons/monitor.svg" },
        { "theme_dark", "icons/moon.svg" },
        { "transcript_view_normal", "icons/sliders-horizontal.svg" },
        { "rename_session", "icons/command.svg" },
        { "unpin_session", "icons/command.svg" },
        { "close_pane", "icons/x.svg" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(palette::icon_for(c.id), c.icon) << c.id;
}

// A root with bound keys, the three sessions and the transcript. It sets neither an active session
// nor an active project, so tests that depend on one set it themselves.
struct Running : core_testing::RootFixture {
    Running()
    {
        // Without the bindings the keystroke tests would have nothing to trigger.
        bind_keys(h.app());
        with([](Root& r, ui::Window&, RootCx&) {
            model::Testing::sessions(r.model()) = state().sessions();
            model::Testing::transcript(r.model()) = state().transcript();
        });
        h.draw();
    }
    // Dispatches as the app would and lets queued work finish before returning, so callers can
    // check the resulting state at once.
    base::json::Value run(Command c)
    {
        auto v = with([&](Root& r, ui::Window& w, RootCx& cx) {
            return r.dispatch(std::move(c), Feedback::silent(), w, cx);
        });
        h.run_until_parked();
        return v;
    }
};

// Covers both sides of the lookup: a failed one leaves state and field in place, a successful one
// drops them before the entry's effect shows.
TEST(PaletteRun, AnUnknownIdIsAnErrorAndThePaletteStaysOpen)
{
    Running f;
    f.run(Command::OpenPalette {});
    EXPECT_TRUE(f.r().palette.state().open);
    EXPECT_TRUE(f.r().palette.field().has_value());
    EXPECT_EQ(base::json::write(f.run(Command::RunPaletteItem { "nope" })),
        R"({"ok":false,"error":"no such palette item: nope"})");
    // The empty id is what Enter sends when no row matches.
    EXPECT_EQ(base::json::write(f.run(Command::RunPaletteItem { "" })),
        R"({"ok":false,"error":"no such palette item: "})");
    EXPECT_TRUE(f.r().palette.state().open);
    f.run(Command::RunPaletteItem { "show_shortcuts" });
    EXPECT_FALSE(f.r().palette.state().open);
    EXPECT_FALSE(f.r().palette.field().has_value());
    EXPECT_TRUE(f.r().overlays().is_open(Overlay::shortcuts));
}

// The entry works across a frame: the pane is opened while the command runs, and the message field
// gets the focus later.
TEST(PaletteRun, CommitShowsTheChangesWithTheMessageFieldFocused)
{
    Running f;
    f.with([](Root& r, ui::Window&, RootCx&) { model::Testing::active_project(r.model()) = "/p"; });
    f.run(Command::OpenPalette {});
    f.run(Command::RunPaletteItem { "git_commit" });
    // This frame is what lets the waiting focus request be carried out.
    f.h.draw();
    f.h.run_until_parked();
    EXPECT_EQ(f.r().model().panes().right, model::Pane::diff);
    ASSERT_TRUE(f.r().changes.git().commit_message);
    auto const& field = f.r().changes.git().commit_message->field.read(f.h.app());
    EXPECT_TRUE(field.focus_handle.is_focused(f.h.window()));
    // The request has been used up, so a later frame will not pull the focus back to the field.
    EXPECT_FALSE(f.r().changes.commit_focus_pending());
}

// What changes while the palette is open reaches its rows, and Enter runs the fresh row: a pin, and a
// session made meanwhile.
TEST(PaletteRun, TheOpenPaletteFollowsWhatChangesWhileItIsOpen)
{
    struct Case {
        std::string_view name, query;
        std::function<void(Running&)> change;
        std::string_view first; // the first row after the change
        std::function<bool(Root const&)> entered; // what Enter on it did
    };
    // Both queries go on matching after the change. "pin session" sits at character 2 of "Unpin
    // session", so the row that replaces the pin entry is still found, and Enter on it undoes the
    // pin. "go to session: fresh" begins the title of the newly listed session.
    Case const cases[] = {
        { "pinned", "pin session",
            [](Running& f) {
                f.run(Command::PinSession { "ses_a", true });
            },
            "unpin_session", [](Root const& r) { return !r.model().sessions()[0].pinned; } },
        { "a session listed", "go to session: fresh",
            [](Running& f) {
                // Two sessions arrive as a server listing would bring them: the known one, and
                // ses_new, which the open palette has not seen.
                std::vector<qvx_api::Session> listed(2);
                for (auto [s, id, title] : { std::tuple { &listed[0], "ses_a", "Fix the parser" },
                         std::tuple { &listed[1], "ses_new", "Fresh start" } }) {
                    s->id = id;
                    s->title = title;
                    s->directory = "/p";
                    s->time.created = s->time.updated = 4;
                }
                f.handle(Msg::Sessions { std::move(listed) });
            },
            "session:ses_new", [](Root const& r) { return r.model().active_session_id() == "ses_new"; } },
    };
    // Each case gets a fresh root, so a pin or a new session cannot leak into the next one.
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        Running f;
        f.with([](Root& r, ui::Window&, RootCx&) {
            model::Testing::active_session_id(r.model()) = "ses_a";
            model::Testing::active_project(r.model()) = "/p";
        });
        f.run(Command::OpenPalette {});
        f.h.draw();
        // Typing goes through the field itself, so its Changed event does the matching, as it does
        // for a user.
        f.with([&](Root& r, ui::Window&, RootCx& cx) {
            auto field = r.palette.field()->field;
            text_field::type_into_entity(field, std::string(c.query), cx.app());
        });
        f.h.run_until_parked();
        c.change(f);
        f.h.draw();
        ASSERT_TRUE(f.r().palette.state().open);
        // Guards the index on the next line.
        ASSERT_FALSE(f.r().palette.state().items.empty());
        EXPECT_EQ(f.r().palette.state().items[0].id, c.first);
        // Enter travels from the field's Submit event to the highlighted row, which must be the
        // fresh one and not the row listed before the change.
        ASSERT_TRUE(f.h.keystroke("enter").has_value());
        f.h.run_until_parked();
        EXPECT_FALSE(f.r().palette.state().open);
        EXPECT_TRUE(c.entered(f.r()));
    }
}

// The palette's entry and the shortcut both open the panel, the palette closed.
TEST(PaletteRun, OpenSettingsByTheEntryAndTheShortcutOpensThePanelInThePalettesPlace)
{
    // Opens the panel twice, by entry and by key, and expects the settings to be the sole overlay
    // both times, which also shows that the palette has gone.
    Running f;
    f.run(Command::OpenPalette {});
    EXPECT_EQ(base::json::write(f.run(Command::RunPaletteItem { "open_settings" })), R"({"ok":true})");
    f.h.run_until_parked();
    f.h.draw();
    EXPECT_EQ(base::json::write(views::window_state(f.r()).as_object().at("overlays")), R"(["settings"])");
    // Closed in between; otherwise the second check would pass on the panel left from the first.
    f.run(Command::CloseSettings {});
    ASSERT_TRUE(f.h.keystroke("ctrl-,").has_value());
    f.h.run_until_parked();
    f.h.draw();
    EXPECT_EQ(base::json::write(views::window_state(f.r()).as_object().at("overlays")), R"(["settings"])");
}

// Runs the entry in one root and the key in another, then compares one probed value between them.
TEST(PaletteRun, RunningAnEntryEqualsPressingItsShortcut)
{
    struct Case {
        std::string_view entry, keystroke;
        std::string (*probe)(Root const&);
    };
    // A probe turns the part of the state that the action changes into text, so unlike effects fit
    // one table. For the deletion that is the session awaiting confirmation, with "-" for none.
    Case const cases[] = {
        { "show_shortcuts", "ctrl-/",
            [](Root const& r) { return std::to_string(r.overlays().is_open(Overlay::shortcuts)); } },
        { "toggle_tasks", "ctrl-shift-t",
            [](Root const& r) { return std::string(model::pane_name(r.model().panes().right)); } },
        { "transcript_view_thinking", "ctrl-o",
            [](Root const& r) {
                return std::string(settings::spelling(r.model().settings().user.transcript_view));
            } },
        { "delete_session", "ctrl-backspace",
            [](Root const& r) { return r.sidebar.delete_pending().value_or("-"); } },
    };
    // Separate roots matter because toggles and the view cycle would otherwise act on each other's
    // result.
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.entry));
        Running by_palette;
        by_palette.with(
            [](Root& r, ui::Window&, RootCx&) { model::Testing::active_session_id(r.model()) = "ses_a"; });
        by_palette.run(Command::OpenPalette {});
        by_palette.run(Command::RunPaletteItem { std::string(c.entry) });
        by_palette.h.draw();

        Running by_key;
        by_key.with(
            [](Root& r, ui::Window&, RootCx&) { model::Testing::active_session_id(r.model()) = "ses_a"; });
        by_key.h.draw();
        ASSERT_TRUE(by_key.h.keystroke(std::string(c.keystroke)).has_value());
        by_key.h.run_until_parked();
        by_key.h.draw();

        EXPECT_EQ(c.probe(by_palette.r()), c.probe(by_key.r()));
        // The value must also differ from an untouched root's, or two actions that both did
        // nothing would count as equal.
        EXPECT_NE(c.probe(by_key.r()), c.probe(Running().r()));
    }
}

}

namespace {

// The palette opening under a pointer that rests over its list keeps its first row highlighted; the
// pointer moving over a row highlights that one.
TEST(PaletteRun, OpeningUnderARestingPointerKeepsTheFirstRow)
{
    Running f;
    // Settles queued work, forces a repaint and draws twice, so that checks see the state after
    // the layout has come to rest.
    auto frame = [&] {
        f.h.run_until_parked();
        f.h.window().refresh();
        f.h.draw();
        f.h.draw();
    };
    f.run(Command::OpenPalette {});
    frame();
    // The first opening serves only to measure where the third row lies. The counter goes up for
    // palette rows alone, because the id test comes first in the condition.
    std::optional<ui::Bounds> third;
    std::size_t rows = 0;
    for (auto const& e : f.h.window().elements())
        if (e.id.find("/palette-item-") != std::string::npos && rows++ == 2)
            third = e.bounds;
    ASSERT_TRUE(third);
    ui::Point over { third->left() + 20, third->top() + third->size.height / 2 };
    // The pointer moves while the palette is closed, so at the next opening it already rests where
    // the third row appears.
    f.run(Command::ClosePalette {});
    frame();
    f.h.mouse_move(over);

    f.run(Command::OpenPalette {});
    frame();
    // A row turning up beneath a still pointer must not take the highlight.
    EXPECT_EQ(f.r().palette.state().selected, 0u);
    // A real move of 5 to the right stays on the same row and now selects it, index 2.
    f.h.mouse_move({ over.x + 5, over.y });
    frame();
    EXPECT_EQ(f.r().palette.state().selected, 2u);
}

}
