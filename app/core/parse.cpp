// The command parser: a pure function of a name and a JSON argument object. Each
// row reads only its own keys, in order, and the first failure is its verdict.

#include <app/core/command.hpp>
#include <app/core/url.hpp>
#include <app/model/answers.hpp>
#include <app/model/json_read.hpp>
#include <app/model/text.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <type_traits>

namespace model {

namespace {

    using C = Command;

    // The argument object; a key of the wrong JSON type reads as absent.
    class Args {
    public:
        // Keeps a pointer into the caller's value, so args must outlive this object. For null, an
        // array or a bare string the pointer is null and each lookup finds nothing, which is why a
        // command without arguments can be sent with any JSON value.
        explicit Args(base::json::Value const& args)
            : m_object(args.if_object())
        {
        }

        // Null means the key is missing or there is no object at all. A key set to JSON null still
        // gives a pointer, and it is the typed readers below that turn it into absent.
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
            auto const* v = at(key);
            if (v && v->is_string())
                return std::string(v->get_string());
            return {};
        }
        // A missing key, a wrong type and white space alone all come out as the empty string, so
        // callers need a single empty() test.
        std::string trimmed(std::string_view key) const { return std::string(model::trim(text(key))); }
        // Present only when a JSON string; the empty string counts.
        std::optional<std::string> string(std::string_view key) const
        {
            // Unlike text(), this tells "" from a missing key, which matters where empty text is a
            // valid argument, as in terminal_input and search_history.
            auto const* v = at(key);
            if (v && v->is_string())
                return std::string(v->get_string());
            return std::nullopt;
        }
        // Kept as given when it holds more than white space.
        std::optional<std::string> non_blank(std::string_view key) const
        {
            // Trimming serves the test only: " a.txt " comes back with its spaces, since they may
            // belong to a path or a prompt.
            auto t = text(key);
            if (model::trim(t).empty())
                return std::nullopt;
            return t;
        }
        std::optional<bool> flag(std::string_view key) const
        {
            // Only true and false count. The string "yes" reads as absent, and the caller then
            // applies its default or refuses.
            auto const* v = at(key);
            if (v && v->is_bool())
                return v->get_bool();
            return std::nullopt;
        }
        // A non-negative integer written without fraction or exponent.
        std::optional<std::uint64_t> whole(std::string_view key) const
        {
            // So 2 is read, while 2.0, 1e2, -1 and "1" are all absent.
            return base::json::unsigned_of(at(key));
        }
        std::optional<double> number(std::string_view key) const { return base::json::number_of(at(key)); }

    private:
        // Borrowed, not owned; null when the arguments were not a JSON object.
        base::json::Object const* m_object;
    };

    C invalid(std::string message)
    {
        return C::Invalid { std::move(message) };
    }

    std::uint32_t line_of(std::optional<std::uint64_t> line)
    {
        if (!line || *line == 0)
            return 1;
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(*line, std::numeric_limits<std::uint32_t>::max()));
    }

    // A required text: empty is refused, white space alone is content.
    template<class K> C required(Args const& a, std::string_view key, std::string_view message)
    {
        // A missing key and a value of the wrong type arrive here as empty too, so they share the
        // one refusal.
        auto t = a.text(key);
        if (t.empty())
            return invalid(std::string(message));
        return K { std::move(t) };
    }

    // Gives kinds without fields the same signature as the other readers, so the table can hold
    // one type of function pointer. The arguments are ignored, whatever they are.
    template<class K> C unit(Args const&)
    {
        return K {};
    }

    using Reader = C (*)(Args const&);

    // open_file and open_file_link: the refusal names the command as it was asked for.
    C open_file(std::string_view name, Args const& a)
    {
        // The path is checked first and is the only ground for refusal; a bad line falls back to 1
        // in line_of.
        auto path = a.non_blank("path");
        if (!path)
            return invalid(std::string(name) + " needs a path");
        return C::OpenFile { std::move(*path), line_of(a.whole("line")) };
    }

    // The reader of a kind that reads its arguments, in the order of the command table; none for
    // the other kinds.
    template<class K> constexpr Reader reader = nullptr;

    // Sessions and the session list.
    template<>
    constexpr Reader reader<C::NewSession> =
        [](Args const& a) -> C { return C::NewSession { a.flag("worktree").value_or(false) }; };
    // There is no refusal here: a missing id is passed on as the empty string.
    template<>
    constexpr Reader reader<C::SelectSession> =
        [](Args const& a) -> C { return C::SelectSession { a.text("id") }; };
    // The checks live in C::rename, so a command built directly and one parsed from JSON follow
    // the same rules and give the same texts.
    template<>
    constexpr Reader reader<C::RenameSession> =
        [](Args const& a) { return C::rename(a.text("id"), a.text("title")); };
    // C::delete_ returns either the command or a refusal. For a refusal get_if gives null and the
    // verdict is returned untouched; otherwise removeWorktree replaces the default. Anything but a
    // JSON boolean, such as "no", leaves the worktree marked for removal.
    template<>
    constexpr Reader reader<C::DeleteSession> = [](Args const& a) {
        auto c = C::delete_(a.text("id"));
        if (auto* d = std::get_if<C::DeleteSession>(&c.kind))
            d->remove_worktree = a.flag("removeWorktree").value_or(true);
        return c;
    };
    // An id of white space passes, since only the empty string is refused. Without a boolean for
    // pinned the command pins, so unpinning must be asked for with false.
    template<>
    constexpr Reader reader<C::PinSession> = [](Args const& a) -> C {
        auto id = a.text("id");
        if (id.empty())
            return invalid("pin_session needs an id");
        return C::PinSession { std::move(id), a.flag("pinned").value_or(true) };
    };
    template<>
    constexpr Reader reader<C::SetSidebarSearch> =
        [](Args const& a) -> C { return C::SetSidebarSearch { a.text("text") }; };
    template<>
    constexpr Reader reader<C::CreateGroup> = [](Args const& a) { return C::create_group(a.text("name")); };
    // Only the id is required. A missing or blank group is carried as the empty string, not
    // refused.
    template<>
    constexpr Reader reader<C::MoveToGroup> = [](Args const& a) -> C {
        auto id = a.text("id");
        if (id.empty())
            return invalid("move_to_group needs an id");
        return C::MoveToGroup { std::move(id), a.trimmed("group") };
    };
    // The composer, focus and the running turn.
    template<>
    constexpr Reader reader<C::SetComposer> =
        [](Args const& a) -> C { return C::SetComposer { a.text("text") }; };
    // The index is optional, so a malformed one such as 2.0 is not refused but reads as no index
    // given.
    template<>
    constexpr Reader reader<C::AcceptSuggestion> =
        [](Args const& a) -> C { return C::AcceptSuggestion { a.whole("index") }; };
    template<>
    constexpr Reader reader<C::AttachFile> =
        [](Args const& a) { return required<C::AttachFile>(a, "path", "attach_file needs a path"); };
    // The test is on presence, not on the value, so index 0 is accepted.
    template<>
    constexpr Reader reader<C::RemoveAttachment> = [](Args const& a) -> C {
        auto index = a.whole("index");
        if (!index)
            return invalid("remove_attachment needs an index");
        return C::RemoveAttachment { *index };
    };
    // Answers to the agent and per-session choices.
    template<>
    constexpr Reader reader<C::PermissionReply> = [](Args const& a) -> C {
        // The comparison is exact: "Once" or " once" falls through to the refusal.
        auto reply = a.text("reply");
        if (reply == "once")
            return C::PermissionReply { C::Reply::once };
        if (reply == "always")
            return C::PermissionReply { C::Reply::always };
        if (reply == "reject")
            return C::PermissionReply { C::Reply::reject };
        return invalid("reply must be once, always or reject");
    };
    // The pointer may be null when the key is missing; parse_answers then gives no answers and the
    // command is refused. A bare label counts as a list of one, so ["a", ["b", "c"], []] becomes
    // three lists holding one, two and no labels.
    template<>
    constexpr Reader reader<C::QuestionReply> = [](Args const& a) -> C {
        auto answers = parse_answers(a.at("answers"));
        if (!answers)
            return invalid("answers must be a list with one list of labels per question");
        return C::QuestionReply { std::move(*answers) };
    };
    // A missing value is handed over as JSON null, so the setting parser alone decides on it and
    // can word its own refusal, such as "theme must be system, light or dark, not null". The key
    // is checked there too.
    template<>
    constexpr Reader reader<C::SetSetting> = [](Args const& a) -> C {
        auto const* value = a.at("value");
        auto change
            = settings::SettingChange::parse(a.text("key"), value ? *value : base::json::Value(nullptr));
        if (!change)
            return invalid(change.error().text());
        return C::SetSetting { *change };
    };
    // White space around the view is dropped, but case counts: " verbose " is accepted and
    // "Verbose" is not.
    template<>
    constexpr Reader reader<C::SetTranscriptView> = [](Args const& a) -> C {
        auto view = settings::parse_transcript_view(a.trimmed("view"));
        if (!view)
            return invalid("view must be normal, thinking or verbose");
        return C::SetTranscriptView { *view };
    };
    template<>
    constexpr Reader reader<C::SetPermissionMode> = [](Args const& a) -> C {
        // Six modes are accepted (dontAsk too) while the refusal lists five.
        auto mode = qvx_api::PermissionMode::parse(a.text("mode"));
        if (!mode)
            return invalid("mode must be default, acceptEdits, plan, auto or bypassPermissions");
        return C::SetPermissionMode { *mode };
    };
    // The parsed reference serves only as a check; the trimmed text itself is carried. Further
    // slashes are allowed, as in globex/one/x, while "one", "globex/" and "/one" are refused.
    template<>
    constexpr Reader reader<C::SetModel> = [](Args const& a) -> C {
        auto model = a.trimmed("model");
        if (!qvx_api::ModelRef::parse(model))
            return invalid("set_model needs a model as provider/model");
        return C::SetModel { std::move(model) };
    };
    template<>
    constexpr Reader reader<C::SetAgent> = [](Args const& a) -> C {
        auto agent = a.trimmed("agent");
        if (agent.empty())
            return invalid("set_agent needs an agent");
        return C::SetAgent { std::move(agent) };
    };
    // An approval has no default, so a missing or non-boolean approve is refused rather than taken
    // as either answer. Blank feedback becomes no feedback, which spares later code a test for
    // empty text.
    template<>
    constexpr Reader reader<C::PlanReply> = [](Args const& a) -> C {
        auto approve = a.flag("approve");
        if (!approve)
            return invalid("plan_reply needs approve: true or false");
        auto feedback = a.trimmed("feedback");
        return C::PlanReply { *approve,
            feedback.empty() ? std::nullopt : std::optional(std::move(feedback)) };
    };
    // The transcript, panes, browser, tasks and terminal.
    template<>
    constexpr Reader reader<C::CopyCodeBlock> = [](Args const& a) -> C {
        auto id = a.text("messageId");
        if (id.empty())
            return invalid("copy_code_block needs a messageId");
        // A malformed index is treated like a missing one and becomes 0.
        return C::CopyCodeBlock { std::move(id), a.whole("index").value_or(0) };
    };
    // A reader is not told the name it was called by, so this one passes it as a literal. The
    // alias open_file_link therefore cannot use this reader and is handled in Command::parse.
    template<> constexpr Reader reader<C::OpenFile> = [](Args const& a) { return open_file("open_file", a); };
    // The name "none" is itself accepted as a pane. A missing key gives an empty name, so its
    // refusal ends after the colon.
    template<>
    constexpr Reader reader<C::OpenPane> = [](Args const& a) -> C {
        auto name = a.text("pane");
        auto pane = model::pane_named(name);
        if (!pane)
            return invalid("unsupported pane: " + name);
        return C::OpenPane { *pane };
    };
    template<>
    constexpr Reader reader<C::SetRail> = [](Args const& a) -> C {
        auto open = a.flag("open");
        if (!open)
            return invalid("set_rail needs open: true or false");
        return C::SetRail { *open };
    };
    // One refusal covers both arguments. Since "context" is the only section let through, the
    // literal is stored instead of the text that was read.
    template<>
    constexpr Reader reader<C::SetRailSection> = [](Args const& a) -> C {
        auto open = a.flag("open");
        if (a.text("section") != "context" || !open)
            return invalid("set_rail_section needs section (context) and open");
        return C::SetRailSection { "context", *open };
    };
    template<>
    constexpr Reader reader<C::StopTask> =
        [](Args const& a) { return required<C::StopTask>(a, "id", "stop_task needs an id"); };
    // A blank or missing url still opens a tab, with no address. The url is not normalized at this
    // point, unlike in open_browser.
    template<>
    constexpr Reader reader<C::NewBrowserTab> =
        [](Args const& a) -> C { return C::NewBrowserTab { a.non_blank("url") }; };
    template<>
    constexpr Reader reader<C::SelectBrowserTab> = [](Args const& a) -> C {
        auto id = a.whole("id");
        if (!id)
            return invalid("select_browser_tab needs an id");
        return C::SelectBrowserTab { *id };
    };
    template<>
    constexpr Reader reader<C::CloseBrowserTab> = [](Args const& a) -> C {
        auto id = a.whole("id");
        if (!id)
            return invalid("close_browser_tab needs an id");
        return C::CloseBrowserTab { *id };
    };
    // Never refuses: each part stands alone, so a width without a height, or a blank preset,
    // simply leaves that part absent.
    template<>
    constexpr Reader reader<C::SetBrowserViewport> = [](Args const& a) -> C {
        return C::SetBrowserViewport { a.non_blank("preset"), a.number("width"), a.number("height") };
    };
    template<>
    constexpr Reader reader<C::ViewTaskOutput> =
        [](Args const& a) { return required<C::ViewTaskOutput>(a, "id", "view_task_output needs an id"); };
    template<>
    constexpr Reader reader<C::BackgroundTask> =
        [](Args const& a) { return required<C::BackgroundTask>(a, "id", "background_task needs an id"); };
    template<>
    constexpr Reader reader<C::OpenBrowser> = [](Args const& a) -> C {
        auto url = browser::normalize_url(a.text("url"));
        if (!url)
            return invalid(url.error().text());
        return C::OpenBrowser { std::move(*url) };
    };
    // Empty text is accepted and only a missing or non-string one is refused, hence string() and
    // not text().
    template<>
    constexpr Reader reader<C::TerminalInput> = [](Args const& a) -> C {
        auto text = a.string("text");
        if (!text)
            return invalid("terminal_input needs a text");
        return C::TerminalInput { std::move(*text) };
    };
    // History edits, history search, chapters and two overlays.
    template<>
    constexpr Reader reader<C::ForkSession> = [](Args const& a) -> C {
        auto id = a.text("messageId");
        if (id.empty())
            return invalid("fork_session needs a messageId");
        return C::ForkSession { std::move(id) };
    };
    template<>
    constexpr Reader reader<C::Rewind> =
        [](Args const& a) { return required<C::Rewind>(a, "messageId", "rewind needs a messageId"); };
    // An empty search text is valid here; it is the missing key that is refused.
    template<>
    constexpr Reader reader<C::SearchHistory> = [](Args const& a) -> C {
        auto text = a.string("text");
        if (!text)
            return invalid("search_history needs a text");
        return C::SearchHistory { std::move(*text) };
    };
    template<>
    constexpr Reader reader<C::JumpChapter> = [](Args const& a) -> C {
        auto index = a.whole("index");
        if (!index)
            return invalid("jump_chapter needs an index");
        return C::JumpChapter { *index };
    };
    // Schedules, plugins, MCP servers, memory and subagents.
    template<>
    constexpr Reader reader<C::CreateSchedule> = [](Args const& a) -> C {
        auto at = a.non_blank("at");
        if (!at)
            return invalid("create_schedule needs at (an ISO time, or a cron line for a repeat)");
        auto prompt = a.non_blank("prompt");
        if (!prompt)
            return invalid("create_schedule needs a prompt");
        return C::CreateSchedule { std::move(*at), std::move(*prompt) };
    };
    template<>
    constexpr Reader reader<C::DeleteSchedule> =
        [](Args const& a) { return required<C::DeleteSchedule>(a, "id", "delete_schedule needs an id"); };
    // The name is checked before the flag, and the flag has no default: a request must say which
    // state it wants.
    template<>
    constexpr Reader reader<C::SetPluginEnabled> = [](Args const& a) -> C {
        auto name = a.text("name");
        if (name.empty())
            return invalid("set_plugin_enabled needs a name");
        auto enabled = a.flag("enabled");
        if (!enabled)
            return invalid("set_plugin_enabled needs enabled (true or false)");
        return C::SetPluginEnabled { std::move(name), *enabled };
    };
    template<>
    constexpr Reader reader<C::RemovePlugin> =
        [](Args const& a) { return required<C::RemovePlugin>(a, "name", "remove_plugin needs a name"); };
    template<>
    constexpr Reader reader<C::OpenSubagent> =
        [](Args const& a) { return required<C::OpenSubagent>(a, "id", "open_subagent needs an id"); };
    // Blank text is refused, but text with content keeps its outer white space: " hi " is sent as
    // given.
    template<>
    constexpr Reader reader<C::MessageSubagent> = [](Args const& a) -> C {
        auto text = a.non_blank("text");
        if (!text)
            return invalid("message_subagent needs a text");
        return C::MessageSubagent { std::move(*text) };
    };
    template<>
    constexpr Reader reader<C::MemorySearch> =
        [](Args const& a) -> C { return C::MemorySearch { a.text("query") }; };
    template<>
    constexpr Reader reader<C::McpConnect> =
        [](Args const& a) { return required<C::McpConnect>(a, "name", "mcp_connect needs a name"); };
    template<>
    constexpr Reader reader<C::McpDisconnect> =
        [](Args const& a) { return required<C::McpDisconnect>(a, "name", "mcp_disconnect needs a name"); };
    // Projects, review, split view, updates, git, remote control, providers, intro, dictation.
    template<>
    constexpr Reader reader<C::OpenProject> = [](Args const& a) -> C {
        auto path = a.non_blank("path");
        if (!path)
            return invalid("open_project needs a path");
        return C::OpenProject { std::move(*path) };
    };
    template<>
    constexpr Reader reader<C::AddDiffComment> = [](Args const& a) -> C {
        auto path = a.trimmed("path");
        if (path.empty())
            return invalid("add_diff_comment needs a path");
        auto line = a.whole("line");
        if (!line || *line == 0 || *line > std::numeric_limits<std::uint32_t>::max())
            return invalid("add_diff_comment needs a line (1 or more)");
        return C::AddDiffComment { ReviewComment { .path = std::move(path),
            .text = a.text("text"),
            .line = static_cast<std::uint32_t>(*line),
            .removed = a.flag("removed").value_or(false) } };
    };
    template<>
    constexpr Reader reader<C::OpenSplit> =
        [](Args const& a) { return required<C::OpenSplit>(a, "id", "open_split needs an id"); };
    // A blank feed is the same as none given, so later code sees either nothing or text with
    // content.
    template<>
    constexpr Reader reader<C::CheckUpdate> =
        [](Args const& a) -> C { return C::CheckUpdate { a.non_blank("feed") }; };
    template<>
    constexpr Reader reader<C::GitCommit> = [](Args const& a) -> C {
        auto message = a.trimmed("message");
        if (message.empty())
            return invalid("git_commit needs a message");
        return C::GitCommit { std::move(message) };
    };
    // The id must hold more than white space but is carried untrimmed, so " d1 " stays " d1 ".
    template<>
    constexpr Reader reader<C::RemoteRevoke> = [](Args const& a) -> C {
        auto id = a.non_blank("id");
        if (!id)
            return invalid("remote_revoke needs an id");
        return C::RemoteRevoke { std::move(*id) };
    };
    // Both values are trimmed and neither may be blank. The provider is checked first, so a
    // request lacking both is refused for the provider.
    template<>
    constexpr Reader reader<C::SetProviderKey> = [](Args const& a) -> C {
        auto provider = a.trimmed("provider");
        if (provider.empty())
            return invalid("set_provider_key needs a provider");
        auto key = a.trimmed("key");
        if (key.empty())
            return invalid("set_provider_key needs a key");
        return C::SetProviderKey { std::move(provider), std::move(key) };
    };

    // The values of the parse column in the command table: reads for kinds with arguments, unit
    // for those made from the name alone, ui_only for those the parser must not know.
    enum class Parse : std::uint8_t { reads, unit, ui_only };

    // A kind's reader by its parse column; a kind that reads has one, no other kind does.
    template<class K, Parse parse> constexpr Reader read_of()
    {
        if constexpr (parse == Parse::reads) {
            // Without this, a forgotten reader would leave a null entry and its command would
            // silently parse as unknown.
            static_assert(reader<K> != nullptr, "a kind that reads its arguments has a reader");
            return reader<K>;
        } else {
            // Catches a reader written for a kind whose row says otherwise; it would compile and
            // never be called.
            static_assert(reader<K> == nullptr, "only a kind that reads its arguments has a reader");
            if constexpr (parse == Parse::unit) {
                // A kind with fields would get default values here without a word, so it has to be
                // marked reads.
                static_assert(std::is_empty_v<K>, "a kind read from its name alone carries nothing");
                return unit<K>;
            }
            return nullptr;
        }
    }

    struct Entry {
        std::string_view name;
        Reader read; // none: the parser does not know the name
    };

// Uses three of the four columns of the command table; step is dropped. The parse argument is
// pasted as an enumerator of Parse, so a row with any other word there does not compile.
#define QVX_COMMAND_ENTRY(Type, wire, parse, step) Entry { wire, read_of<C::Type, Parse::parse>() },
    // Rows must stand in the order of the alternatives in Kind, because Command::name uses the
    // variant's index as the row number.
    constexpr Entry table[] = { QVX_COMMANDS(QVX_COMMAND_ENTRY) };
#undef QVX_COMMAND_ENTRY
    // The two left over are Invalid and Unknown, which are results of parsing and have no wire
    // name. Adding a kind without a row, or a row without a kind, stops the build here.
    static_assert(std::size(table) + 2 == std::variant_size_v<C::Kind>, "a row per kind but the verdicts");

    // Compares each name with the ones after it, which covers each pair once. It runs at compile
    // time, so its cost does not reach the program.
    constexpr bool names_unique()
    {
        for (std::size_t i = 0; i < std::size(table); ++i) {
            // The alias is answered before the table is searched, so a row with that name could
            // never be reached.
            if (table[i].name.empty() || table[i].name == "open_file_link")
                return false;
            for (std::size_t j = i + 1; j < std::size(table); ++j)
                if (table[i].name == table[j].name)
                    return false;
        }
        return true;
    }
    static_assert(names_unique(), "every wire name once, and none the alias of open_file");

}

Command Command::parse(std::string_view name, base::json::Value const& args)
{
    // Borrows args, which is enough because the reader runs before this call returns.
    Args a(args);
    // Must come before the search, as no row has this name. Passing name on makes the refusal read
    // "open_file_link needs a path" although the result is an ordinary OpenFile.
    if (name == "open_file_link")
        return open_file(name, a);
    // Names match byte for byte, so "Send" is unknown. A row without a reader is passed over, and
    // a UI-only name therefore ends as Unknown just like a misspelt one.
    for (auto const& entry : table)
        if (entry.read && entry.name == name)
            return entry.read(a);
    return Unknown { std::string(name) };
}

// The group name is trimmed before the test, so white space alone is refused and " Work " becomes
// "Work".
Command Command::create_group(std::string_view name)
{
    auto trimmed = model::trim(name);
    if (trimmed.empty())
        return Invalid { "group name is empty" };
    return CreateGroup { std::string(trimmed) };
}

// The id is kept untrimmed, and the worktree is marked for removal by default; the reader of
// delete_session changes that afterwards if asked.
Command Command::delete_(std::string_view session_id)
{
    if (session_id.empty())
        return Invalid { "delete_session needs an id" };
    return DeleteSession { std::string(session_id), true };
}

// The id is checked before the title, so two empty arguments are refused for the id. Only the
// title is trimmed.
Command Command::rename(std::string_view session_id, std::string_view title)
{
    if (session_id.empty())
        return Invalid { "rename_session needs an id" };
    auto trimmed = model::trim(title);
    if (trimmed.empty())
        return Invalid { "title is empty" };
    return RenameSession { std::string(session_id), std::string(trimmed) };
}

std::string_view Command::name() const
{
    // The verdicts must follow the other alternatives in Kind: an index past the table can then
    // only be one of them, and an earlier one is a valid row number.
    auto i = kind.index();
    if (i < std::size(table))
        return table[i].name;
    return is<Invalid>() ? "invalid" : "unknown";
}

// Lists exactly the names parse can answer with something other than Unknown: rows with a reader,
// plus the alias, which has no row. UI-only names are left out.
std::vector<std::string_view> parse_names()
{
    std::vector<std::string_view> out;
    for (auto const& entry : table)
        if (entry.read)
            out.push_back(entry.name);
    out.push_back("open_file_link");
    return out;
}

}
