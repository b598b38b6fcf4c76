/*
 * Checks the command parser against a table of inputs and the commands they must yield, refusal
 * texts included. The JSON text of a row is turned into a value, passed to Command::parse with the
 * row's name, and the whole resulting command is compared. A second test holds the same table
 * against parse_names, so a name added to the parser also needs a row here. The last tests look at
 * the name a parsed command reports and at the builders, which can be called without any JSON.
 */
#include <app/core/command.hpp>

#include <base/json/value.hpp>

#include <tests/support/json.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace model {

// GoogleTest finds this overload through the namespace of Command, so it has to stay in model and
// not in the unnamed namespace below. Fields are printed only for the two verdicts: two set_rail
// commands that differ in their flag print alike, and the trace in the table test then helps to
// tell what was asked for.
void PrintTo(Command const& c, std::ostream* os)
{
    *os << c.name();
    // For a refusal name() gives only the word invalid, so the message is added: a blank title
    // prints as invalid "title is empty". A difference in wording is then visible in the test
    // output.
    if (auto const* i = c.get_if<Command::Invalid>())
        *os << " \"" << i->message << "\"";
    // The name that was asked for follows the word unknown. The quotes show white space that would
    // otherwise be lost, as in "send " with its trailing space.
    if (auto const* u = c.get_if<Command::Unknown>())
        *os << " \"" << u->name << "\"";
}

}

namespace {

using model::Command;
using C = Command;
using settings::SettingChange;

using test_support::json;

// Builds the refusal a row expects. The message is compared as a whole, so changing a text in the
// parser, even by a comma, means changing the rows that quote it.
C bad(std::string_view message)
{
    return C::Invalid { std::string(message) };
}

// One call of the parser and its full result. A name may have several rows, and those together
// show its defaults, its limits and its refusals; at least one row per name is needed for the
// coverage test below.
struct Case {
    // Passed on exactly as written, without trimming or a change of case, so that rows such as
    // "Send" and the empty name can show what is not recognised.
    std::string_view name;
    // Need not be an object: "null", "[1, 2]" and a bare string stand in some rows to show that
    // such arguments read as having no keys. For send that makes no difference, while rewind with
    // ["m1"] is refused because no messageId can be found.
    std::string_view args; // JSON text
    Command expected;
};

// Every parse name with good and bad arguments, and the exact refusal texts.
Case const cases[] = {
    // Names are matched byte for byte.
    { "Send", "{}", C::Unknown { "Send" } },
    { "send ", "{}", C::Unknown { "send " } },
    { "open_model_picker", "{}", C::Unknown { "open_model_picker" } },
    { "", "{}", C::Unknown { "" } },

    { "new_session", "{}", C::NewSession { false } },
    { "new_session", R"({"worktree": true})", C::NewSession { true } },
    { "new_session", R"({"worktree": "yes"})", C::NewSession { false } },
    { "select_session", R"({"id": "s1"})", C::SelectSession { "s1" } },
    { "select_session", "{}", C::SelectSession { "" } },
    { "rename_session", R"({"id": "s1", "title": "  New  "})", C::RenameSession { "s1", "New" } },
    { "rename_session", "{}", bad("rename_session needs an id") },
    { "rename_session", R"({"id": "s1", "title": " "})", bad("title is empty") },
    { "delete_session", R"({"id": "s1"})", C::DeleteSession { "s1", true } },
    { "delete_session", R"({"id": "s1", "removeWorktree": false})", C::DeleteSession { "s1", false } },
    { "delete_session", R"({"id": "s1", "removeWorktree": "no"})", C::DeleteSession { "s1", true } },
    { "delete_session", R"({"id": 3})", bad("delete_session needs an id") },
    { "pin_session", R"({"id": "s1"})", C::PinSession { "s1", true } },
    { "pin_session", R"({"id": " ", "pinned": false})", C::PinSession { " ", false } },
    { "pin_session", "{}", bad("pin_session needs an id") },
    { "set_sidebar_search", R"({"text": "abc"})", C::SetSidebarSearch { "abc" } },
    { "set_sidebar_search", R"({"text": 5})", C::SetSidebarSearch { "" } },
    { "create_group", R"({"name": " Work "})", C::CreateGroup { "Work" } },
    { "create_group", R"({"name": "  "})", bad("group name is empty") },
    { "move_to_group", R"({"id": "s1", "group": " G "})", C::MoveToGroup { "s1", "G" } },
    { "move_to_group", R"({"id": "s1"})", C::MoveToGroup { "s1", "" } },
    { "move_to_group", R"({"group": "G"})", bad("move_to_group needs an id") },

    { "set_composer", R"({"text": " hi "})", C::SetComposer { " hi " } },
    { "set_composer", "null", C::SetComposer { "" } },
    { "accept_suggestion", "{}", C::AcceptSuggestion { std::nullopt } },
    { "accept_suggestion", R"({"index": 2})", C::AcceptSuggestion { 2 } },
    { "accept_suggestion", R"({"index": 2.0})", C::AcceptSuggestion { std::nullopt } },
    { "focus_composer", "{}", C::FocusComposer {} },
    { "focus_next", "{}", C::FocusNext {} },
    { "focus_prev", "{}", C::FocusPrev {} },
    { "attach_file", R"({"path": "/tmp/a.png"})", C::AttachFile { "/tmp/a.png" } },
    { "attach_file", R"({"path": ""})", bad("attach_file needs a path") },
    { "remove_attachment", R"({"index": 0})", C::RemoveAttachment { 0 } },
    { "remove_attachment", R"({"index": -1})", bad("remove_attachment needs an index") },
    { "remove_attachment", R"({"index": "1"})", bad("remove_attachment needs an index") },
    { "send", "[1, 2]", C::Send {} },
    { "send", R"("text")", C::Send {} },
    { "stop", "{}", C::Stop {} },
    { "retry", "{}", C::Retry {} },
    { "send_now", "{}", C::SendNow {} },

    { "permission_reply", R"({"reply": "once"})", C::PermissionReply { C::Reply::once } },
    { "permission_reply", R"({"reply": "always"})", C::PermissionReply { C::Reply::always } },
    { "permission_reply", R"({"reply": "reject"})", C::PermissionReply { C::Reply::reject } },
    { "permission_reply", R"({"reply": "Once"})", bad("reply must be once, always or reject") },
    { "permission_allow_all_sites", "{}", C::PermissionAllowAllSites {} },
    { "question_reply", R"({"answers": ["a", ["b", "c"], []]})",
        C::QuestionReply { { { "a" }, { "b", "c" }, {} } } },
    { "question_reply", R"({"answers": []})", C::QuestionReply { {} } },
    { "question_reply", R"({"answers": ["a", 1]})",
        bad("answers must be a list with one list of labels per question") },
    { "question_reply", R"({"answers": [["a", 1]]})",
        bad("answers must be a list with one list of labels per question") },
    { "question_reply", "{}", bad("answers must be a list with one list of labels per question") },
    { "question_reject", "{}", C::QuestionReject {} },
    { "set_setting", R"({"key": "theme", "value": "dark"})",
        C::SetSetting { SettingChange { SettingChange::Theme { settings::ThemeMode::dark } } } },
    { "set_setting", R"({"key": "fontSize", "value": " 14 "})",
        C::SetSetting { SettingChange { SettingChange::FontSize { 14 } } } },
    { "set_setting", R"({"key": "keepAwake", "value": "off"})",
        C::SetSetting { SettingChange { SettingChange::KeepAwake { false } } } },
    { "set_setting", R"({"value": 1})", bad("set_setting needs a key") },
    { "set_setting", R"({"key": "colour"})", bad("unknown setting: colour") },
    { "set_setting", R"({"key": "theme"})", bad("theme must be system, light or dark, not null") },
    { "set_transcript_view", R"({"view": " verbose "})",
        C::SetTranscriptView { settings::TranscriptView::verbose } },
    { "set_transcript_view", R"({"view": "Verbose"})", bad("view must be normal, thinking or verbose") },
    { "set_permission_mode", R"({"mode": "plan"})", C::SetPermissionMode { qvx_api::PermissionMode::plan } },
    { "set_permission_mode", R"({"mode": "dontAsk"})",
        C::SetPermissionMode { qvx_api::PermissionMode::dont_ask } },
    { "set_permission_mode", R"({"mode": " plan"})",
        bad("mode must be default, acceptEdits, plan, auto or bypassPermissions") },
    { "set_model", R"({"model": " globex/one/x "})", C::SetModel { "globex/one/x" } },
    { "set_model", R"({"model": "one"})", bad("set_model needs a model as provider/model") },
    { "set_model", R"({"model": "globex/"})", bad("set_model needs a model as provider/model") },
    { "set_model", R"({"model": "/one"})", bad("set_model needs a model as provider/model") },
    { "set_agent", R"({"agent": " build "})", C::SetAgent { "build" } },
    { "set_agent", R"({"agent": " "})", bad("set_agent needs an agent") },
    { "plan_reply", R"({"approve": true})", C::PlanReply { true, std::nullopt } },
    { "plan_reply", R"({"approve": false, "feedback": " more tests "})",
        C::PlanReply { false, "more tests" } },
    { "plan_reply", R"({"approve": false, "feedback": "  "})", C::PlanReply { false, std::nullopt } },
    { "plan_reply", R"({"approve": "true"})", bad("plan_reply needs approve: true or false") },

    { "copy_code_block", R"({"messageId": "m1"})", C::CopyCodeBlock { "m1", 0 } },
    { "copy_code_block", R"({"messageId": "m1", "index": 3})", C::CopyCodeBlock { "m1", 3 } },
    { "copy_code_block", R"({"index": 3})", bad("copy_code_block needs a messageId") },
    { "open_file", R"({"path": " a.txt ", "line": 0})", C::OpenFile { " a.txt ", 1 } },
    { "open_file", R"({"path": "a.txt", "line": 5000000000})", C::OpenFile { "a.txt", 4294967295u } },
    { "open_file", R"({"path": "a.txt", "line": -3})", C::OpenFile { "a.txt", 1 } },
    { "open_file", R"({"path": "a.txt", "line": 7.5})", C::OpenFile { "a.txt", 1 } },
    { "open_file", R"({"path": "a.txt", "line": 12})", C::OpenFile { "a.txt", 12 } },
    { "open_file", R"({"path": "  "})", bad("open_file needs a path") },
    { "open_file_link", R"({"path": "b.rs"})", C::OpenFile { "b.rs", 1 } },
    { "open_file_link", "{}", bad("open_file_link needs a path") },
    { "open_pane", R"({"pane": "tasks"})", C::OpenPane { model::Pane::tasks } },
    { "open_pane", R"({"pane": "none"})", C::OpenPane { model::Pane::none } },
    { "open_pane", R"({"pane": "Diff"})", bad("unsupported pane: Diff") },
    { "open_pane", "{}", bad("unsupported pane: ") },
    { "set_rail", R"({"open": true})", C::SetRail { true } },
    { "set_rail", "{}", bad("set_rail needs open: true or false") },
    { "compact_session", "{}", C::CompactSession {} },
    { "set_rail_section", R"({"section": "context", "open": false})",
        C::SetRailSection { "context", false } },
    { "set_rail_section", R"({"section": "context"})",
        bad("set_rail_section needs section (context) and open") },
    { "set_rail_section", R"({"section": "Context", "open": true})",
        bad("set_rail_section needs section (context) and open") },
    { "stop_task", R"({"id": "t1"})", C::StopTask { "t1" } },
    { "stop_task", "{}", bad("stop_task needs an id") },
    { "new_browser_tab", R"({"url": " example.com "})", C::NewBrowserTab { " example.com " } },
    { "new_browser_tab", R"({"url": "  "})", C::NewBrowserTab { std::nullopt } },
    { "select_browser_tab", R"({"id": 4})", C::SelectBrowserTab { 4 } },
    { "select_browser_tab", R"({"id": "4"})", bad("select_browser_tab needs an id") },
    { "close_browser_tab", R"({"id": 4})", C::CloseBrowserTab { 4 } },
    { "close_browser_tab", R"({"id": 1e2})", bad("close_browser_tab needs an id") },
    { "set_browser_viewport", R"({"preset": "fit", "width": 10})",
        C::SetBrowserViewport { "fit", 10.0, std::nullopt } },
    { "set_browser_viewport", R"({"preset": " ", "width": 99.5, "height": "8"})",
        C::SetBrowserViewport { std::nullopt, 99.5, std::nullopt } },
    { "view_task_output", R"({"id": "t1"})", C::ViewTaskOutput { "t1" } },
    { "view_task_output", "{}", bad("view_task_output needs an id") },
    { "background_task", R"({"id": "t1"})", C::BackgroundTask { "t1" } },
    { "background_task", "{}", bad("background_task needs an id") },
    { "open_browser", R"({"url": " example.com/a "})", C::OpenBrowser { "https://example.com/a" } },
    { "open_browser", R"({"url": " "})", bad("open_browser needs a url") },
    { "open_browser", R"({"url": "ftp://files"})", bad("only http and https pages can be shown, not ftp:") },
    { "terminal_input", R"({"text": ""})", C::TerminalInput { "" } },
    { "terminal_input", "{}", bad("terminal_input needs a text") },
    { "open_palette", "{}", C::OpenPalette {} },

    { "fork_session", R"({"messageId": "m1"})", C::ForkSession { "m1" } },
    { "fork_session", "{}", bad("fork_session needs a messageId") },
    { "rewind", R"({"messageId": "m1"})", C::Rewind { "m1" } },
    { "rewind", R"({"messageId": 1})", bad("rewind needs a messageId") },
    { "rewind", R"(["m1"])", bad("rewind needs a messageId") },
    { "search_history", R"({"text": ""})", C::SearchHistory { "" } },
    { "search_history", R"({"text": null})", bad("search_history needs a text") },
    { "jump_chapter", R"({"index": 0})", C::JumpChapter { 0 } },
    { "jump_chapter", "{}", bad("jump_chapter needs an index") },
    { "open_shortcuts", "{}", C::OpenShortcuts {} },
    { "close_shortcuts", "{}", C::CloseShortcuts {} },
    { "open_settings", "{}", C::OpenSettings {} },
    { "close_settings", "{}", C::CloseSettings {} },

    { "create_schedule", R"({"at": "0 9 * * 1", "prompt": " go "})",
        C::CreateSchedule { "0 9 * * 1", " go " } },
    { "create_schedule", R"({"at": " ", "prompt": " "})",
        bad("create_schedule needs at (an ISO time, or a cron line for a repeat)") },
    { "create_schedule", R"({"at": "2030-01-01T09:00:00Z", "prompt": " "})",
        bad("create_schedule needs a prompt") },
    { "delete_schedule", R"({"id": "x"})", C::DeleteSchedule { "x" } },
    { "delete_schedule", "{}", bad("delete_schedule needs an id") },
    { "open_schedules", "{}", C::OpenSchedules {} },
    { "close_schedules", "{}", C::CloseSchedules {} },
    { "open_plugins", "{}", C::OpenPlugins {} },
    { "close_plugins", "{}", C::ClosePlugins {} },
    { "set_plugin_enabled", R"({"name": "p", "enabled": false})", C::SetPluginEnabled { "p", false } },
    { "set_plugin_enabled", R"({"enabled": true})", bad("set_plugin_enabled needs a name") },
    { "set_plugin_enabled", R"({"name": "p"})", bad("set_plugin_enabled needs enabled (true or false)") },
    { "remove_plugin", R"({"name": "p"})", C::RemovePlugin { "p" } },
    { "remove_plugin", "{}", bad("remove_plugin needs a name") },
    { "open_mcp", "{}", C::OpenMcp {} },
    { "open_memory", "{}", C::OpenMemory {} },
    { "open_subagent", R"({"id": "s2"})", C::OpenSubagent { "s2" } },
    { "open_subagent", "{}", bad("open_subagent needs an id") },
    { "close_memory", "{}", C::CloseMemory {} },
    { "message_subagent", R"({"text": " hi "})", C::MessageSubagent { " hi " } },
    { "message_subagent", R"({"text": " "})", bad("message_subagent needs a text") },
    { "memory_search", R"({"query": " q "})", C::MemorySearch { " q " } },
    { "memory_search", "{}", C::MemorySearch { "" } },
    { "close_mcp", "{}", C::CloseMcp {} },
    { "mcp_connect", R"({"name": "fs"})", C::McpConnect { "fs" } },
    { "mcp_connect", "{}", bad("mcp_connect needs a name") },
    { "mcp_disconnect", R"({"name": "fs"})", C::McpDisconnect { "fs" } },
    { "mcp_disconnect", "{}", bad("mcp_disconnect needs a name") },

    { "open_project", R"({"path": " /p "})", C::OpenProject { " /p " } },
    { "open_project", R"({"path": "  "})", bad("open_project needs a path") },
    { "add_diff_comment", R"({"path": " a.rs ", "line": 3, "text": " fix "})",
        C::AddDiffComment { model::ReviewComment { .path = "a.rs", .text = " fix ", .line = 3 } } },
    { "add_diff_comment", R"({"path": "a.rs", "line": 0})",
        bad("add_diff_comment needs a line (1 or more)") },
    { "add_diff_comment", R"({"line": 0})", bad("add_diff_comment needs a path") },
    { "send_review", "{}", C::SendReview {} },
    { "open_split", R"({"id": "s2"})", C::OpenSplit { "s2" } },
    { "open_split", "{}", bad("open_split needs an id") },
    { "close_split", "{}", C::CloseSplit {} },
    { "check_update", R"({"feed": " "})", C::CheckUpdate { std::nullopt } },
    { "check_update", R"({"feed": "https://f"})", C::CheckUpdate { "https://f" } },
    { "open_updates", "{}", C::OpenUpdates {} },
    { "install_update", "{}", C::InstallUpdate {} },
    { "dismiss_update", "{}", C::DismissUpdate {} },
    { "git_commit", R"({"message": " msg "})", C::GitCommit { "msg" } },
    { "git_commit", R"({"message": " "})", bad("git_commit needs a message") },
    { "git_push", "{}", C::GitPush {} },
    { "refresh_git", "{}", C::RefreshGit {} },
    { "close_updates", "{}", C::CloseUpdates {} },
    { "open_remote", "{}", C::OpenRemote {} },
    { "close_remote", "{}", C::CloseRemote {} },
    { "remote_enroll", "{}", C::RemoteEnroll {} },
    { "remote_revoke", R"({"id": " d1 "})", C::RemoteRevoke { " d1 " } },
    { "remote_revoke", R"({"id": " "})", bad("remote_revoke needs an id") },
    { "open_providers", "{}", C::OpenProviders {} },
    { "close_providers", "{}", C::CloseProviders {} },
    { "set_provider_key", R"({"provider": " globex ", "key": " sk "})",
        C::SetProviderKey { "globex", "sk" } },
    { "set_provider_key", R"({"key": "sk"})", bad("set_provider_key needs a provider") },
    { "set_provider_key", R"({"provider": "globex"})", bad("set_provider_key needs a key") },
    { "play_intro", "{}", C::PlayIntro {} },
    { "start_dictation", "{}", C::StartDictation {} },
    { "stop_dictation", "{}", C::StopDictation {} },
};

TEST(CommandParse, EveryNameWithGoodAndBadArguments)
{
    for (auto const& c : cases) {
        // All rows share one expectation, so a failure would not say which row it came from. The
        // trace adds the name and the JSON text to each failure in this pass of the loop and ends
        // with it.
        SCOPED_TRACE(std::string(c.name) + " " + std::string(c.args));
        // EXPECT rather than ASSERT lets the loop go on, so one run reports each row that fails.
        // Take set_browser_viewport with a blank preset, width 99.5 and height "8": the preset is
        // dropped as blank, the width is read, the string height is absent, and the command is
        // still accepted with the width alone.
        EXPECT_EQ(Command::parse(c.name, json(c.args)), c.expected);
    }
}

// Guards the table itself: without this test a new command could be added to the parser and never
// be tried. It collects the names the parser knows from the rows and compares them with the list
// the parser gives.
TEST(CommandParse, TheTableCoversEveryParseNameAndOnlyThose)
{
    // The UI-only kinds have no parse name; every other kind has one, open_file two.
    std::set<std::string_view> covered;
    // A refusal counts as knowing the name: open_pane with no arguments gives Invalid, so its name
    // is covered. Only Unknown leaves a name out, which keeps rows such as "Send" and
    // open_model_picker from entering the set.
    for (auto const& c : cases)
        if (!Command::parse(c.name, json(c.args)).is<Command::Unknown>())
            covered.insert(c.name);
    auto names = model::parse_names();
    // The set drops repeats, so its size falls below that of the list if a name is there twice. If
    // the list held send two times, it would have one entry more than the set.
    std::set<std::string_view> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size()) << "a parse name twice";
    // Equality of the sets works in both directions: a parse name without a row fails, and so does
    // a known name that parse_names leaves out.
    EXPECT_EQ(covered, unique);
    // These commands exist but come from the interface alone, so none of their names may be
    // offered to a caller of the parser. A kind of this sort that is given a reader later has to
    // leave this list and gain rows in the table.
    for (auto ui_only :
        { "open_model_picker", "open_agent_picker", "close_palette", "run_palette_item", "undo_rewind",
            "open_history", "close_history", "open_chapters", "remove_diff_comment", "toggle_dictation" })
        EXPECT_EQ(std::count(names.begin(), names.end(), ui_only), 0) << ui_only;
}

// Ties the row order of the command table to the order of the variant. name() looks a row up by
// the index of the kind, so two rows in swapped places would make a command report its neighbour's
// name, and this is where that shows.
TEST(CommandParse, ParsedKindsCarryTheirOwnName)
{
    for (auto name : model::parse_names()) {
        // Empty arguments are enough for kinds without fields, like stop, and for those with
        // defaults: new_session gives a command with worktree false, and memory_search one with an
        // empty query.
        auto c = Command::parse(name, json("{}"));
        // Kinds that require an argument are refused here and passed over, since a refusal reports
        // the name invalid and not that of the command. For example, stop_task without an id ends
        // at this test.
        if (!c.is<Command::Invalid>()) {
            // A command keeps its kind and not the word it was asked for by, so a file opened
            // through the alias goes by the name open_file.
            EXPECT_EQ(c.name(), name == "open_file_link" ? "open_file" : name);
        }
    }
}

// Calls the builders directly, as code with plain strings at hand does. The same rules reach
// parsed commands through the readers, so a change to a builder also shows in the table above.
TEST(CommandBuilders, CheckInOrderAndTrim)
{
    // Both arguments are at fault, and the id is reported because it is checked first.
    EXPECT_EQ(Command::rename("", ""), bad("rename_session needs an id"));
    // A tab counts as white space, so nothing is left of this title after trimming.
    EXPECT_EQ(Command::rename("s1", " \t"), bad("title is empty"));
    // Only the title loses its spaces. The id is kept byte for byte, " s1" with its leading space,
    // since a changed id could name another session.
    EXPECT_EQ(Command::rename(" s1", " T "), (C::RenameSession { " s1", "T" }));
    // The first character is a no-break space, which the trimming must drop as well: removing
    // plain spaces alone would leave a group name that looks empty on screen.
    EXPECT_EQ(Command::create_group("\u00a0 "), bad("group name is empty"));
    EXPECT_EQ(Command::delete_(""), bad("delete_session needs an id"));
    // The id is again kept with its spaces, and the flag shows the builder's own default, true,
    // with no JSON involved.
    EXPECT_EQ(Command::delete_(" s1 "), (C::DeleteSession { " s1 ", true }));
}

}
