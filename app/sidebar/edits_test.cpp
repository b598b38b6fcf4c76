// The session list's in-place edits and folders in a headless root: rename, new group, the
// open-folder field and a picked folder, with the engine double behind the rename.

#include <app/model/testing.hpp>
#include <app/shell/testing.hpp>
#include <app/widgets/text_field.hpp>

#include <api/double_test_support.hpp>

#include <tests/support/event.hpp>
#include <tests/support/temp_dir.hpp>

#include <ui/window.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using core_testing::RootFixture;
using qvx_api::testing::Double;

// Sets just the three fields these tests read; the others keep the defaults of qvx_api::Session,
// so a test that depends on times or a parent has to set them itself.
qvx_api::Session session(std::string id, std::string title, std::string directory)
{
    qvx_api::Session s;
    s.id = std::move(id);
    s.title = std::move(title);
    s.directory = std::move(directory);
    return s;
}

// The next message of that kind; a short wait where none is expected.
std::optional<Msg> next(RootFixture& f, std::string_view wanted, int tries = 500)
{
    // A try is spent either on one received message or on one 10 ms sleep. The default of 500
    // therefore waits about five seconds at the least before giving up, and 50 about half a
    // second.
    for (int i = 0; i < tries; ++i) {
        if (auto m = f.rx->try_recv()) {
            if (label(*m) == wanted)
                return m;
            // A message of another kind is dropped for good, without a sleep. Ask for messages in
            // the order they arrive: a later call can't find one that an earlier call skipped.
            continue;
        }
        std::this_thread::sleep_for(10ms);
    }
    // Nothing of that kind came within the tries. A test that expects silence thus proves it for
    // that span of time only.
    return std::nullopt;
}

std::string field_text(RootFixture& f, Editing const& e)
{
    return e.field.read(f.h.app()).text();
}

}

// Ends a rename in three ways: with the same title, with a cancel and with a new title. The two
// silent ends come first, so a message they wrongly sent would be caught by their own short wait
// and not mistaken for that of the real change.
TEST(Edits, RenameSendsOnlyAChangedTitle)
{
    Double d(
        R"({"routes": [{"method": "PATCH", "path": "/session/ses_1", "body": {"id":"ses_1","title":"Better","directory":"/p"}}]})");
    RootFixture f;
    f.set([&](Root& r) {
        r.set_client(*d.client);
        model::Testing::projects(r.model()) = { { "/p" } };
        r.model().set_sessions({ session("ses_1", "Parser fix", "/p") });
        // Leaves a delete waiting for its answer, so that the check after start_rename shows that
        // starting a rename withdraws it.
        r.sidebar.ask_delete("ses_1");
    });
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.start_rename(r, "ses_1", w, cx); });
    ASSERT_TRUE(f.r().sidebar.rename_field());
    EXPECT_EQ(field_text(f, *f.r().sidebar.rename_field()), "Parser fix")
        << "the stored title, not the shown one";
    EXPECT_FALSE(f.r().sidebar.delete_pending());
    // The padded text equals the stored title once trimmed. The field must close all the same,
    // although there is nothing to send.
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.finish_rename(r, "  Parser fix  ", w, cx); });
    EXPECT_FALSE(f.r().sidebar.rename_field());
    EXPECT_FALSE(next(f, "Renamed", 50)) << "a trimmed-equal title sends nothing";

    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.start_rename(r, "ses_1", w, cx); });
    // nullopt is the cancelled end of an edit, as opposed to a text to be stored.
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.finish_rename(r, std::nullopt, w, cx); });
    EXPECT_FALSE(next(f, "Renamed", 50)) << "Escape sends nothing";

    // What losing focus hands over: the field's current text.
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.start_rename(r, "ses_1", w, cx); });
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.finish_rename(r, "Better", w, cx); });
    EXPECT_FALSE(f.r().sidebar.rename_field());
    // The row is checked before any message is taken from the queue, and the reply is not passed
    // to handle at all. The new title therefore comes from finish_rename itself and not from the
    // engine's answer.
    EXPECT_EQ(f.r().model().row("ses_1")->title, "Better");
    EXPECT_TRUE(next(f, "Renamed"));
}

TEST(Edits, NewGroupCreatesTheGroupWithTheSessionAndSavesIt)
{
    RootFixture f;
    f.set([](Root& r) {
        model::Testing::projects(r.model()) = { { "/p" } };
        r.model().set_sessions({ session("ses_1", "one", "/p") });
        // The row menu is opened first so that its closing by open_new_group can be seen.
        r.sidebar.open_row_menu("ses_1");
    });
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.open_new_group(r, "ses_1", w, cx); });
    EXPECT_FALSE(f.r().sidebar.row_menu());
    ASSERT_TRUE(f.r().sidebar.new_group_field());
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.finish_new_group(r, "  ", w, cx); });
    EXPECT_TRUE(f.r().model().groups().empty()) << "a blank name creates nothing";
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.open_new_group(r, "ses_1", w, cx); });
    // The name is trimmed before it is stored: " Backend " becomes "Backend", and the session
    // whose menu was used is its one member.
    f.with([&](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.finish_new_group(r, " Backend ", w, cx); });
    ASSERT_EQ(f.r().model().groups().size(), 1u);
    EXPECT_EQ(f.r().model().groups()[0].name, "Backend");
    EXPECT_EQ(f.r().model().groups()[0].session_ids, std::vector<std::string> { "ses_1" });
    std::optional<settings::Stored> last;
    // Drains all queued saves and keeps the newest, since an earlier one may have been taken
    // before the group existed.
    while (auto s = f.saved->try_recv())
        last = std::move(*s);
    ASSERT_TRUE(last);
    ASSERT_EQ(last->groups.size(), 1u);
    EXPECT_EQ(last->groups[0].session_ids, std::vector<std::string> { "ses_1" });
}

TEST(Edits, OpenFolderFieldPrefillsTheParentAndShowsItsErrors)
{
    test_support::TempDir dir;
    // The project "app" and the folder "other" are siblings, so "../other" typed against the
    // active project leads to a real folder, while "../notes.txt" leads to a file that exists but
    // can't be opened as a folder.
    auto app = dir.path() / "app";
    std::filesystem::create_directories(app);
    std::filesystem::create_directories(dir.path() / "other");
    std::ofstream(dir.path() / "notes.txt") << "x";
    RootFixture f;
    f.set([&](Root& r) {
        model::Testing::projects(r.model()) = { { app.native() } };
        model::Testing::active_project(r.model()) = app.native();
        // Starts with the sidebar shut, to show that start_open_folder opens it; the field would
        // otherwise have no place to appear.
        r.sidebar.set_open(false);
    });
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.start_open_folder(r, w, cx); });
    EXPECT_TRUE(f.r().sidebar.is_open());
    ASSERT_TRUE(f.r().sidebar.folder_field() && f.r().sidebar.folder_field()->path);
    // The prefill is the parent of the active project with a closing slash, so the name of a
    // sibling can be typed straight on.
    EXPECT_EQ(field_text(f, *f.r().sidebar.folder_field()->path), dir.path().native() + "/");

    // The call only starts the opening. The field is busy from here until the ProjectOpened
    // message has been handled.
    f.with(
        [](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.open_picked_folder(r, "../notes.txt", w, cx); });
    EXPECT_TRUE(f.r().sidebar.folder_field()->busy);
    // A failure arrives under the same label as a success, so the label alone says nothing about
    // the outcome; handle turns it into the notice.
    auto failed = next(f, "ProjectOpened");
    ASSERT_TRUE(failed);
    f.handle(std::move(*failed));
    ASSERT_TRUE(f.r().sidebar.folder_field() && f.r().sidebar.folder_field()->notice);
    // The notice quotes the path as it was typed, not the resolved one.
    EXPECT_EQ(f.r().sidebar.folder_field()->notice->text, "../notes.txt is not a folder");
    EXPECT_TRUE(f.r().sidebar.folder_field()->notice->error);
    EXPECT_FALSE(f.r().sidebar.folder_field()->busy);

    // Retries with the failed field still open: the notice must not block a second attempt, and
    // success closes the field.
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.open_picked_folder(r, "../other", w, cx); });
    auto opened = next(f, "ProjectOpened");
    ASSERT_TRUE(opened);
    f.handle(std::move(*opened));
    EXPECT_FALSE(f.r().sidebar.folder_field());
    // The model holds the resolved path, without "..". canonical also resolves links in the
    // temporary directory's own path, which would otherwise make equal folders compare unequal.
    auto other = std::filesystem::canonical(dir.path() / "other").native();
    EXPECT_EQ(f.r().model().active_project(), other);
    EXPECT_EQ(f.r().toast, "Working in other");
}

TEST(Edits, PrefillOfTheRootOrNoFolderIsEmpty)
{
    // "/" has no parent to offer and "" means no active project; neither gives a prefill.
    for (std::string folder : { "/", "" }) {
        RootFixture f;
        f.set([&](Root& r) { model::Testing::active_project(r.model()) = folder; });
        f.with([](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.start_open_folder(r, w, cx); });
        EXPECT_EQ(field_text(f, *f.r().sidebar.folder_field()->path), "") << folder;
    }
    // The parent of "/srv" is the root itself, which must come out as "/" and not "//".
    RootFixture g;
    g.set([](Root& r) { model::Testing::active_project(r.model()) = "/srv"; });
    g.with([](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.start_open_folder(r, w, cx); });
    EXPECT_EQ(field_text(g, *g.r().sidebar.folder_field()->path), "/");
}

TEST(Edits, ADeletedSessionDropsItsEditsAndItsWorktreeRecord)
{
    RootFixture f;
    f.set([](Root& r) {
        model::Testing::projects(r.model()) = { { "/p" } };
        r.model().set_sessions({ session("ses_1", "one", "/p"), session("ses_2", "two", "/p") });
        r.model().record_worktree("ses_1", { "/p", "/p-tree", "b" });
    });
    // The rename has to start before ask_delete, because start_rename withdraws a pending delete
    // and the later check would then pass without the event.
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.sidebar.start_rename(r, "ses_1", w, cx); });
    f.set([](Root& r) {
        r.sidebar.ask_delete("ses_1");
        r.sidebar.open_row_menu("ses_1");
    });
    // Feeds the deletion through handle as an engine event. State tied to the session's id in the
    // sidebar and in the model must go with the row.
    f.handle(
        Msg::Event { test_support::event(R"({"type":"session.deleted","properties":{"info":)"
                                         R"({"id":"ses_1","projectID":"p","directory":"/p","title":"one",)"
                                         R"("version":"1","time":{"created":1,"updated":1}}}})") });
    EXPECT_FALSE(f.r().sidebar.rename_field());
    EXPECT_FALSE(f.r().sidebar.delete_pending());
    EXPECT_FALSE(f.r().sidebar.row_menu());
    EXPECT_FALSE(f.r().model().worktrees().contains("ses_1"));
    EXPECT_FALSE(f.r().model().row("ses_1"));
}

// No folder dialog on this desktop: the field opens with its note, blanks open nothing, and Escape
// gives the keyboard to the window.
TEST(Edits, OpenFolderFieldAfterAFailedDialog)
{
    RootFixture f;
    f.set([](Root& r) { model::Testing::active_project(r.model()) = "/srv/app"; });
    // Lets the text field itself emit the event, so the sidebar's own reaction to it is tested. It
    // needs an open folder field with a path, as both are dereferenced, so it can't be used after
    // Cancel.
    auto emit = [&](text_field::TextFieldEvent e) {
        f.with([&](Root& r, ui::Window&, RootCx& cx) {
            auto field = r.sidebar.folder_field()->path->field;
            field.update(cx.app(), [&](text_field::TextField&, text_field::TextField::Cx& c) { c.emit(e); });
        });
        f.h.run_until_parked();
    };
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.open_folder(w, cx); });
    // The dialog's failure is reported by queued work, which has to run before the field and its
    // note can be checked.
    f.h.run_until_parked();
    EXPECT_TRUE(f.r().sidebar.dialog_failed());
    ASSERT_TRUE(f.r().sidebar.folder_field() && f.r().sidebar.folder_field()->notice);
    EXPECT_EQ(f.r().sidebar.folder_field()->notice->text, "No folder dialog here: type a path");

    emit({ text_field::TextFieldEvent::Submit { "   " } });
    ASSERT_TRUE(f.r().sidebar.folder_field()) << "the field stays";
    EXPECT_FALSE(f.r().sidebar.folder_field()->busy) << "nothing is opened";

    emit({ text_field::TextFieldEvent::Cancel {} });
    EXPECT_FALSE(f.r().sidebar.folder_field());
    // Draws a frame so that the focus is checked as it stands after the field has gone.
    f.h.draw();
    EXPECT_TRUE(f.r().focus_handle().is_focused(f.h.window()));
    EXPECT_FALSE(f.r().composer.focus_requested());
}
