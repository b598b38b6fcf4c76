// The command parser: a pure function of a name and a JSON argument object. Each
// row reads only its own keys, in order, and the first failure is its verdict.

#include <app/browser/url.hpp>
#include <app/commands/command.hpp>
#include <app/model/json_read.hpp>
#include <app/model/text.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>
#include <array>
#include <limits>

namespace model {

namespace {

    using C = Command;

    // The argument object; a key of the wrong JSON type reads as absent.
    class Args {
    public:
        // Keeps a pointer into the caller's JSON instead of a copy, so the value must outlive this
        // object. Arguments that are not an object leave the pointer null, and each key then reads
        // as absent.
        explicit Args(base::json::Value const& args)
            : m_object(args.if_object())
        {
        }

        // Null means the key is not there; a key holding JSON null still returns a pointer. The
        // pointer leads into the caller's value and is valid only as long as that is.
        base::json::Value const* at(std::string_view key) const
        {
            if (!m_object)
                return nullptr;
            auto it = m_object->find(key);
            return it == m_object->end() ? nullptr : &it->value();
        }
        // A JSON string as given, else empty.
        std::string text(std::string_view key) const
        {
            // Absent, of the wrong type and "" all come out the same here. Rows that must tell an
            // empty string from a missing one use string() instead.
            auto const* v = at(key);
            if (v && v->is_string())
                return std::string(v->get_string());
            return {};
        }
        // The result is copied within the same expression, while the temporary from text() is
        // still alive, so a view returned by trim cannot dangle.
        std::string trimmed(std::string_view key) const { return std::string(model::trim(text(key))); }
        // Present only when a JSON string; the empty string counts.
        std::optional<std::string> string(std::string_view key) const
        {
            auto const* v = at(key);
            if (v && v->is_string())
                return std::string(v->get_string());
            return std::nullopt;
        }
        // Kept as given when it holds more than white space.
        std::optional<std::string> non_blank(std::string_view key) const
        {
            // Trimming serves only as the test: " a b " is returned with its outer spaces, while "
            // " counts as absent. Use trimmed() where the spaces must go.
            auto t = text(key);
            if (model::trim(t).empty())
                return std::nullopt;
            return t;
        }
        std::optional<bool> flag(std::string_view key) const
        {
            // Only true and false count. The string "true" or the number 1 reads as absent, so the
            // row's default or its refusal applies.
            auto const* v = at(key);
            if (v && v->is_bool())
                return v->get_bool();
            return std::nullopt;
        }
        // A non-negative integer written without fraction or exponent.
        std::optional<std::uint64_t> whole(std::string_view key) const { return model::unsigned_of(at(key)); }
        std::optional<double> number(std::string_view key) const { return model::number_of(at(key)); }

    private:
        base::json::Object const* m_object;
    };

    // Wraps a refusal as an ordinary command, so parsing needs no exception or separate error
    // channel. The message travels inside the command until it is executed.
    C invalid(std::string message)
    {
        return C::Invalid { std::move(message) };
    }

    std::uint32_t line_of(std::optional<std::uint64_t> line)
    {
        if (!line || *line == 0)
            return 1;
        // The minimum is taken in 64 bits before narrowing: 5000000000 becomes 4294967295, where a
        // bare cast would wrap it to 705032704.
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(*line, std::numeric_limits<std::uint32_t>::max()));
    }

    // A required text: empty is refused, white space alone is content.
    template<class K> C required(Args const& a, std::string_view key, std::string_view message)
    {
        // An absent key or a wrong JSON type arrives as the empty string too, so one test covers
        // all three. K must be constructible from a single string, which is moved into it.
        auto t = a.text(key);
        if (t.empty())
            return invalid(std::string(message));
        return K { std::move(t) };
    }

    // For commands without arguments: whatever the object holds is ignored, so extra keys are no
    // error. Each instantiation is a plain function whose address fits a Reader.
    template<class K> C unit(Args const&)
    {
        return K {};
    }

    using Reader = C (*)(Args const&);

    // The reader is a bare function pointer, which lets the table be constexpr and accepts lambdas
    // only while they capture nothing. A null reader marks a row that needs the name it was called
    // by, and Command::parse has to test for it before calling.
    struct Row {
        std::string_view name;
        Reader read;
    };

    // One row per parse name, in declaration order.
    constexpr Row rows[] = {
        // Sessions and the session list.
        { "new_session",
            [](Args const& a) -> C { return C::NewSession { a.flag("worktree").value_or(false) }; } },
        { "select_session", [](Args const& a) -> C { return C::SelectSession { a.text("id") }; } },
        { "rename_session", [](Args const& a) { return C::rename(a.text("id"), a.text("title")); } },
        { "delete_session",
            [](Args const& a) {
                // The factory checks the id and may return Invalid, so the flag is written only
                // when a DeleteSession is really held. A missing or non-boolean removeWorktree
                // means true; to keep the worktree the caller has to send false as a JSON boolean.
                auto c = C::delete_(a.text("id"));
                if (auto* d = std::get_if<C::DeleteSession>(&c.kind))
                    d->remove_worktree = a.flag("removeWorktree").value_or(true);
                return c;
            } },
        { "pin_session",
            [](Args const& a) -> C {
                auto id = a.text("id");
                if (id.empty())
                    return invalid("pin_session needs an id");
                // An id alone pins the session; unpinning takes an explicit false.
                return C::PinSession { std::move(id), a.flag("pinned").value_or(true) };
            } },
        { "set_sidebar_search", [](Args const& a) -> C { return C::SetSidebarSearch { a.text("text") }; } },
        { "create_group", [](Args const& a) { return C::create_group(a.text("name")); } },
        { "move_to_group",
            [](Args const& a) -> C {
                auto id = a.text("id");
                if (id.empty())
                    return invalid("move_to_group needs an id");
                // The group is optional: if it is missing or blank, the command carries an empty
                // group instead of being refused.
                return C::MoveToGroup { std::move(id), a.trimmed("group") };
            } },

        // The composer, focus and the running turn.
        { "set_composer", [](Args const& a) -> C { return C::SetComposer { a.text("text") }; } },
        { "accept_suggestion", [](Args const& a) -> C { return C::AcceptSuggestion { a.whole("index") }; } },
        { "focus_composer", unit<C::FocusComposer> },
        { "focus_next", unit<C::FocusNext> },
        { "focus_prev", unit<C::FocusPrev> },
        { "attach_file",
            [](Args const& a) { return required<C::AttachFile>(a, "path", "attach_file needs a path"); } },
        { "remove_attachment",
            [](Args const& a) -> C {
                auto index = a.whole("index");
                // This tests whether a number was given, not its value, so index 0 passes. Whether
                // the index exists is not checked here.
                if (!index)
                    return invalid("remove_attachment needs an index");
                return C::RemoveAttachment { *index };
            } },
        { "send", unit<C::Send> },
        { "stop", unit<C::Stop> },
        { "retry", unit<C::Retry> },
        { "send_now", unit<C::SendNow> },

        // Answers to the agent and per-session choices.
        { "permission_reply",
            [](Args const& a) -> C {
                // The match is exact, with no trimming or case folding: "Once" and " once" both
                // reach the refusal.
                auto reply = a.text("reply");
                if (reply == "once")
                    return C::PermissionReply { C::Reply::once };
                if (reply == "always")
                    return C::PermissionReply { C::Reply::always };
                if (reply == "reject")
                    return C::PermissionReply { C::Reply::reject };
                return invalid("reply must be once, always or reject");
            } },
        { "permission_allow_all_sites", unit<C::PermissionAllowAllSites> },
        { "question_reply",
            [](Args const& a) -> C {
                // A missing key passes a null pointer on, so parse_answers decides about that as
                // well as about the shape of the list.
                auto answers = parse_answers(a.at("answers"));
                if (!answers)
                    return invalid("answers must be a list with one list of labels per question");
                return C::QuestionReply { std::move(*answers) };
            } },
        { "question_reject", unit<C::QuestionReject> },
        { "set_setting",
            [](Args const& a) -> C {
                auto const* value = a.at("value");
                // A missing value is handed over as JSON null, so the setting's own parser judges
                // both cases, and its error text becomes the refusal.
                auto change = settings::SettingChange::parse(
                    a.text("key"), value ? *value : base::json::Value(nullptr));
                if (!change)
                    return invalid(change.error());
                return C::SetSetting { *change };
            } },
        { "set_transcript_view",
            [](Args const& a) -> C {
                // The view is trimmed before it is matched, unlike the permission mode in the next
                // row, which is passed on as written.
                auto view = settings::parse_transcript_view(a.trimmed("view"));
                if (!view)
                    return invalid("view must be normal, thinking or verbose");
                return C::SetTranscriptView { *view };
            } },
        { "set_permission_mode",
            [](Args const& a) -> C {
                // Six modes are accepted (dontAsk too) while the refusal lists five.
                auto mode = qvx_api::PermissionMode::parse(a.text("mode"));
                if (!mode)
                    return invalid("mode must be default, acceptEdits, plan, auto or bypassPermissions");
                return C::SetPermissionMode { *mode };
            } },
        { "set_model",
            [](Args const& a) -> C {
                auto model = a.trimmed("model");
                // The parsed reference is used only as a check; the command carries the trimmed
                // text itself, so whoever needs the parts has to parse it again.
                if (!qvx_api::ModelRef::parse(model))
                    return invalid("set_model needs a model as provider/model");
                return C::SetModel { std::move(model) };
            } },
        { "set_agent",
            [](Args const& a) -> C {
                auto agent = a.trimmed("agent");
                if (agent.empty())
                    return invalid("set_agent needs an agent");
                return C::SetAgent { std::move(agent) };
            } },
        { "plan_reply",
            [](Args const& a) -> C {
                // There is no default, because a missing answer must count neither as approval nor
                // as rejection.
                auto approve = a.flag("approve");
                if (!approve)
                    return invalid("plan_reply needs approve: true or false");
                auto feedback = a.trimmed("feedback");
                // Blank feedback becomes "none given", so a reader of the command has one case for
                // no feedback and not two.
                return C::PlanReply { *approve,
                    feedback.empty() ? std::nullopt : std::optional(std::move(feedback)) };
            } },

        // The transcript, panes, browser, tasks and terminal.
        { "copy_code_block",
            [](Args const& a) -> C {
                auto id = a.text("messageId");
                if (id.empty())
                    return invalid("copy_code_block needs a messageId");
                // Without a usable index the command asks for block 0, so a negative or fractional
                // number selects the same block as no index.
                return C::CopyCodeBlock { std::move(id), a.whole("index").value_or(0) };
            } },
        { "open_file", nullptr }, // read with its name, below
        { "open_file_link", nullptr },
        { "open_pane",
            [](Args const& a) -> C {
                // This decides only whether a name is known. The pane's step may still refuse it,
                // as it does for "diff", so a new pane needs an entry here and handling there.
                static constexpr std::array<std::string_view, 7> panes { "none", "diff", "file", "plan",
                    "tasks", "browser", "terminal" };
                auto pane = a.text("pane");
                if (std::find(panes.begin(), panes.end(), pane) == panes.end())
                    return invalid("unsupported pane: " + pane);
                return C::OpenPane { std::move(pane) };
            } },
        { "set_rail",
            [](Args const& a) -> C {
                auto open = a.flag("open");
                if (!open)
                    return invalid("set_rail needs open: true or false");
                return C::SetRail { *open };
            } },
        { "compact_session", unit<C::CompactSession> },
        { "set_rail_section",
            [](Args const& a) -> C {
                auto open = a.flag("open");
                // One message covers both keys, so it does not tell which was wrong. As "context"
                // is the only section accepted, the command can carry the literal.
                if (a.text("section") != "context" || !open)
                    return invalid("set_rail_section needs section (context) and open");
                return C::SetRailSection { "context", *open };
            } },
        { "stop_task",
            [](Args const& a) { return required<C::StopTask>(a, "id", "stop_task needs an id"); } },
        { "new_browser_tab", [](Args const& a) -> C { return C::NewBrowserTab { a.non_blank("url") }; } },
        { "select_browser_tab",
            [](Args const& a) -> C {
                auto id = a.whole("id");
                if (!id)
                    return invalid("select_browser_tab needs an id");
                return C::SelectBrowserTab { *id };
            } },
        { "close_browser_tab",
            [](Args const& a) -> C {
                auto id = a.whole("id");
                if (!id)
                    return invalid("close_browser_tab needs an id");
                return C::CloseBrowserTab { *id };
            } },
        { "set_browser_viewport",
            [](Args const& a) -> C {
                // This row never refuses: each part that is blank, missing or of the wrong type is
                // left empty. A width alone gives a command with a width and no height or preset.
                return C::SetBrowserViewport { a.non_blank("preset"), a.number("width"), a.number("height") };
            } },
        { "view_task_output",
            [](Args const& a) {
                return required<C::ViewTaskOutput>(a, "id", "view_task_output needs an id");
            } },
        { "background_task",
            [](Args const& a) {
                return required<C::BackgroundTask>(a, "id", "background_task needs an id");
            } },
        { "open_browser",
            [](Args const& a) -> C {
                // A missing url goes in as the empty string, so the normaliser makes the ruling
                // and words the error. On success the command carries the normalised address, not
                // the text that was given.
                auto url = browser::normalize_url(a.text("url"));
                if (!url)
                    return invalid(url.error());
                return C::OpenBrowser { std::move(*url) };
            } },
        { "terminal_input",
            [](Args const& a) -> C {
                // Read with string() so that "" is accepted and white space arrives untouched;
                // only a missing or non-string text is refused.
                auto text = a.string("text");
                if (!text)
                    return invalid("terminal_input needs a text");
                return C::TerminalInput { std::move(*text) };
            } },
        { "open_palette", unit<C::OpenPalette> },

        // History edits, history search, chapters and two overlays.
        { "fork_session",
            [](Args const& a) -> C {
                auto id = a.text("messageId");
                if (id.empty())
                    return invalid("fork_session needs a messageId");
                return C::ForkSession { std::move(id) };
            } },
        { "rewind",
            [](Args const& a) { return required<C::Rewind>(a, "messageId", "rewind needs a messageId"); } },
        { "search_history",
            [](Args const& a) -> C {
                // An empty search text is valid too, and only its absence is an error.
                auto text = a.string("text");
                if (!text)
                    return invalid("search_history needs a text");
                return C::SearchHistory { std::move(*text) };
            } },
        { "jump_chapter",
            [](Args const& a) -> C {
                auto index = a.whole("index");
                if (!index)
                    return invalid("jump_chapter needs an index");
                return C::JumpChapter { *index };
            } },
        { "open_shortcuts", unit<C::OpenShortcuts> },
        { "close_shortcuts", unit<C::CloseShortcuts> },
        { "open_settings", unit<C::OpenSettings> },
        { "close_settings", unit<C::CloseSettings> },

        // Schedules, plugins, MCP servers, memory and subagents.
        { "create_schedule",
            [](Args const& a) -> C {
                // The time is checked before the prompt, so a call with neither hears about the
                // time. Only blankness is tested: "tomorrow" would pass here, and its format is
                // left to whoever runs the command.
                auto at = a.non_blank("at");
                if (!at)
                    return invalid("create_schedule needs at (an ISO time, or a cron line for a repeat)");
                auto prompt = a.non_blank("prompt");
                if (!prompt)
                    return invalid("create_schedule needs a prompt");
                return C::CreateSchedule { std::move(*at), std::move(*prompt) };
            } },
        { "delete_schedule",
            [](Args const& a) {
                return required<C::DeleteSchedule>(a, "id", "delete_schedule needs an id");
            } },
        { "open_schedules", unit<C::OpenSchedules> },
        { "close_schedules", unit<C::CloseSchedules> },
        { "open_plugins", unit<C::OpenPlugins> },
        { "close_plugins", unit<C::ClosePlugins> },
        { "set_plugin_enabled",
            [](Args const& a) -> C {
                auto name = a.text("name");
                if (name.empty())
                    return invalid("set_plugin_enabled needs a name");
                // Unlike pinned above, this flag has no default: a call that names only the plugin
                // is refused instead of enabling it.
                auto enabled = a.flag("enabled");
                if (!enabled)
                    return invalid("set_plugin_enabled needs enabled (true or false)");
                return C::SetPluginEnabled { std::move(name), *enabled };
            } },
        { "remove_plugin",
            [](Args const& a) {
                return required<C::RemovePlugin>(a, "name", "remove_plugin needs a name");
            } },
        { "open_mcp", unit<C::OpenMcp> },
        { "open_memory", unit<C::OpenMemory> },
        { "open_subagent",
            [](Args const& a) { return required<C::OpenSubagent>(a, "id", "open_subagent needs an id"); } },
        { "close_memory", unit<C::CloseMemory> },
        { "message_subagent",
            [](Args const& a) -> C {
                // A message of white space alone is refused, but one with content keeps its
                // leading and trailing space and line breaks.
                auto text = a.non_blank("text");
                if (!text)
                    return invalid("message_subagent needs a text");
                return C::MessageSubagent { std::move(*text) };
            } },
        { "memory_search", [](Args const& a) -> C { return C::MemorySearch { a.text("query") }; } },
        { "close_mcp", unit<C::CloseMcp> },
        { "mcp_connect",
            [](Args const& a) { return required<C::McpConnect>(a, "name", "mcp_connect needs a name"); } },
        { "mcp_disconnect",
            [](Args const& a) {
                return required<C::McpDisconnect>(a, "name", "mcp_disconnect needs a name");
            } },

        // Projects, review, split view, updates, git, remote control, providers, intro, dictation.
        { "open_project",
            [](Args const& a) -> C {
                auto path = a.non_blank("path");
                if (!path)
                    return invalid("open_project needs a path");
                return C::OpenProject { std::move(*path) };
            } },
        { "add_diff_comment",
            [](Args const& a) -> C {
                auto path = a.trimmed("path");
                if (path.empty())
                    return invalid("add_diff_comment needs a path");
                auto line = a.whole("line");
                if (!line || *line == 0 || *line > std::numeric_limits<std::uint32_t>::max())
                    return invalid("add_diff_comment needs a line (1 or more)");
                // The text may be empty, since only path and line are required; without the flag
                // the comment is taken as not being on a removed line.
                return C::AddDiffComment { ReviewComment { .path = std::move(path),
                    .text = a.text("text"),
                    .line = static_cast<std::uint32_t>(*line),
                    .removed = a.flag("removed").value_or(false) } };
            } },
        { "send_review", unit<C::SendReview> },
        { "open_split",
            [](Args const& a) { return required<C::OpenSplit>(a, "id", "open_split needs an id"); } },
        { "close_split", unit<C::CloseSplit> },
        { "check_update", [](Args const& a) -> C { return C::CheckUpdate { a.non_blank("feed") }; } },
        { "open_updates", unit<C::OpenUpdates> },
        { "install_update", unit<C::InstallUpdate> },
        { "dismiss_update", unit<C::DismissUpdate> },
        { "git_commit",
            [](Args const& a) -> C {
                // Trimmed before the test, so the message is stored without outer blank lines,
                // while those inside it stay.
                auto message = a.trimmed("message");
                if (message.empty())
                    return invalid("git_commit needs a message");
                return C::GitCommit { std::move(message) };
            } },
        { "git_push", unit<C::GitPush> },
        { "refresh_git", unit<C::RefreshGit> },
        { "close_updates", unit<C::CloseUpdates> },
        { "open_remote", unit<C::OpenRemote> },
        { "close_remote", unit<C::CloseRemote> },
        { "remote_enroll", unit<C::RemoteEnroll> },
        { "remote_revoke",
            [](Args const& a) -> C {
                // Only blankness is tested, so an id with outer spaces is passed on with them.
                auto id = a.non_blank("id");
                if (!id)
                    return invalid("remote_revoke needs an id");
                return C::RemoteRevoke { std::move(*id) };
            } },
        { "open_providers", unit<C::OpenProviders> },
        { "close_providers", unit<C::CloseProviders> },
        { "set_provider_key",
            [](Args const& a) -> C {
                auto provider = a.trimmed("provider");
                if (provider.empty())
                    return invalid("set_provider_key needs a provider");
                // Trimming drops a line break or space picked up when the key was pasted. The
                // provider is checked first, and neither refusal repeats what was entered.
                auto key = a.trimmed("key");
                if (key.empty())
                    return invalid("set_provider_key needs a key");
                return C::SetProviderKey { std::move(provider), std::move(key) };
            } },
        { "play_intro", unit<C::PlayIntro> },
        { "start_dictation", unit<C::StartDictation> },
        { "stop_dictation", unit<C::StopDictation> },
    };

    // open_file and open_file_link: the refusal names the command as it was asked for.
    C open_file(std::string_view name, Args const& a)
    {
        // The path keeps its outer spaces. With no path, the link form answers "open_file_link
        // needs a path"; with a path, both names give the same OpenFile command, and a missing
        // line becomes 1.
        auto path = a.non_blank("path");
        if (!path)
            return invalid(std::string(name) + " needs a path");
        return C::OpenFile { std::move(*path), line_of(a.whole("line")) };
    }

}

// Scans the table from the top and stops at the first row with the name, so a second row of that
// name would never be reached. Names match exactly. Some commands, such as UndoRewind and
// ToggleDictation, have no row and cannot come out of this function.
Command Command::parse(std::string_view name, base::json::Value const& args)
{
    Args a(args);
    for (auto const& row : rows) {
        if (row.name != name)
            continue;
        // This test has to come before the call, since the two open_file rows hold a null pointer.
        if (!row.read)
            return open_file(name, a);
        return row.read(a);
    }
    // An unknown name is a result and not a failure; it is copied so that the error made later can
    // quote it.
    return Unknown { std::string(name) };
}

Command Command::create_group(std::string_view name)
{
    // The trimmed text may be a view into the argument, so the command stores its own copy and can
    // outlive the caller's string.
    auto trimmed = model::trim(name);
    if (trimmed.empty())
        return Invalid { "group name is empty" };
    return CreateGroup { std::string(trimmed) };
}

Command Command::delete_(std::string_view session_id)
{
    if (session_id.empty())
        return Invalid { "delete_session needs an id" };
    // The worktree is removed by default; the parser overwrites this when the caller says
    // otherwise.
    return DeleteSession { std::string(session_id), true };
}

Command Command::rename(std::string_view session_id, std::string_view title)
{
    // The id is checked before the title, so a call with neither hears about the id. The title is
    // trimmed and the id is kept exactly as given.
    if (session_id.empty())
        return Invalid { "rename_session needs an id" };
    auto trimmed = model::trim(title);
    if (trimmed.empty())
        return Invalid { "title is empty" };
    return RenameSession { std::string(session_id), std::string(trimmed) };
}

std::string_view Command::name() const
{
    // The name belongs to the type and not to the object, so no field is read. For Unknown this is
    // the type's own name; the name that was asked for is in its field.
    return std::visit([](auto const& k) { return std::decay_t<decltype(k)>::command_name; }, kind);
}

// Built from the same table that parse uses, so the list cannot drift from what is accepted. It
// keeps the table's order and includes both open_file names; the views point at string literals
// and stay valid for the whole run.
std::vector<std::string_view> parse_names()
{
    std::vector<std::string_view> out;
    for (auto const& row : rows)
        out.push_back(row.name);
    return out;
}

}
