// The view model as one JSON object: the automation socket's "state". Every key is
// always present, in this order; an absent value is null. A key whose records are a room's
// is held here as null in its place, and the shell has that room write it (`room_keys`).

#include <app/model/json_write.hpp>
#include <app/model/setting_change.hpp>
#include <app/model/viewmodel.hpp>

#include <base/json/codec.hpp>

namespace settings {

// Keeps the order of keys::all by hand, and nothing checks that at compile time. A new setting
// needs a line here as well as a key and a variant alternative.
void Settings::write_into(base::json::Object& o) const
{
    o.emplace(keys::theme, spelling(theme));
    // The field is a uint8_t, usually a character type; widening it makes plain that a number is
    // meant.
    o.emplace(keys::font_size, static_cast<std::uint64_t>(font_size));
    o.emplace(keys::transcript_view, spelling(transcript_view));
    o.emplace(keys::notifications, notifications);
    o.emplace(keys::frame_timing, frame_timing);
    o.emplace(keys::keep_awake, keep_awake);
    o.emplace(keys::agent_browser, spelling(agent_browser));
    o.emplace(keys::check_updates, check_updates);
}

}

namespace model {

namespace {

    using base::json::Array;
    using base::json::Object;
    using base::json::to_value;
    using base::json::Value;

    // Calls write once for each item, in order, and gives an empty array for an empty vector,
    // never null.
    template<class T, class F> Value list(std::vector<T> const& items, F&& write)
    {
        Array out;
        out.reserve(items.size());
        for (auto const& item : items)
            out.push_back(write(item));
        return out;
    }

    template<class T> Value list(std::vector<T> const& items)
    {
        return list(items, [](T const& item) { return to_value(item); });
    }

    // A request as its record writes itself, with "tool" present even when absent.
    template<class Request> Value request_of(std::optional<Request> const& r)
    {
        if (!r)
            return nullptr;
        auto v = to_value(*r);
        // A key the record wrote itself is kept. Otherwise "tool" is added as null, so a reader
        // finds it on each pending request that is an object.
        if (auto* o = v.if_object(); o && !o->contains("tool"))
            o->emplace("tool", nullptr);
        return v;
    }

    Value text_record(std::optional<Text> const& t)
    {
        // Both arms are spelled out as Value because the conditional operator needs one common
        // type.
        return t ? Value(Object { { "text", t->text } }) : Value(nullptr);
    }

    Value server_of(Server const& s)
    {
        // Indexed by the enumerator's number, so the names must stand in the enum's order, and a
        // new status needs its name here.
        static constexpr std::string_view statuses[] { "starting", "ready", "error" };
        Object o;
        o.emplace("status", statuses[static_cast<std::size_t>(s.status)]);
        o["error"] = opt(s.error);
        // Without an engine the whole entry is null, rather than an object with null fields.
        if (s.engine)
            o["engine"] = Object { { "source", engine::spelling(s.engine->source) },
                { "path", opt(s.engine->path) }, { "home", opt(s.engine->home) } };
        else
            o["engine"] = nullptr;
        return o;
    }

    Value session_row_json(SessionRow const& r)
    {
        Object o;
        o.emplace("id", r.id);
        o.emplace("title", r.title);
        o.emplace("running", r.running);
        o["parentId"] = opt(r.parent_id);
        o.emplace("pinned", r.pinned);
        o.emplace("directory", r.directory);
        o["worktree"] = opt(r.worktree);
        return o;
    }

    // A visitor with one overload for each kind of part. Each writes "type" first, and that value
    // tells a reader which other keys to expect. There is no catch-all, so a new kind of part
    // needs its own overload before std::visit accepts it. It holds a reference to the caller's
    // object, which must outlive the visit.
    struct PartWriter {
        Object& o;
        void operator()(TextPart const& p) const { o.emplace("type", "text"), o.emplace("text", p.text); }
        void operator()(ReasoningPart const& p) const
        {
            o.emplace("type", "reasoning"), o.emplace("text", p.text);
        }
        void operator()(ToolPart const& p) const
        {
            o.emplace("type", "tool");
            o.emplace("tool", p.tool);
            o.emplace("status", p.status);
            o.emplace("title", p.title);
        }
        void operator()(FilePart const& p) const
        {
            o.emplace("type", "file");
            o.emplace("mime", p.mime);
            o.emplace("filename", p.filename);
        }
        // Carries only the part's kind, with no content.
        void operator()(OtherPart const& p) const { o.emplace("type", "other"), o.emplace("kind", p.kind); }
    };

    Value message_of(Message const& m)
    {
        return Object {
            { "id", m.id },
            { "role", m.role },
            { "parts",
                list(m.parts,
                    [](Part const& p) {
                        Object o;
                        // The cast hands std::visit the variant itself rather than the Part type
                        // around it. PartWriter fills o through its reference, so o is moved out
                        // only after the visit.
                        std::visit(PartWriter { o }, static_cast<Part::variant const&>(p));
                        return Value(std::move(o));
                    }) },
        };
    }

    // "panes" maps a pane's name to its width and is an empty object when there are none, while an
    // unset sidebar or rail width is null.
    Value layout_of(settings::Layout const& l)
    {
        Object panes;
        for (auto const& [name, width] : l.panes)
            panes[name] = num(width);
        return Object { { "sidebar", opt(l.sidebar) }, { "rail", opt(l.rail) },
            { "panes", std::move(panes) } };
    }

    // The user's settings and the choices of model, agent and permission mode share one flat
    // object. A key added here must therefore differ from those that write_into has already put
    // in.
    Value settings_of(SettingsView const& s)
    {
        Object o;
        s.user.write_into(o);
        o.emplace("permissionMode", s.permission_mode.spelling());
        o["model"] = opt(s.model);
        o["models"] = list(s.models, [](ModelInfo const& m) {
            return Value(Object { { "id", m.id }, { "name", m.name }, { "provider", m.provider } });
        });
        o.emplace("agent", s.agent);
        o["agents"] = list(s.agents, [](AgentInfo const& a) {
            return Value(Object { { "name", a.name }, { "description", a.description } });
        });
        return o;
    }

}

// The sessions and the active transcript, from the engine on.
void ViewModel::snapshot_sessions(Object& o) const
{
    // The order of these statements is the order of the keys, here and in the two functions below,
    // so moving a line changes the output.
    o["server"] = server_of(m_server);
    o["projects"] = list(m_projects, [](Project const& p) { return Value(Object { { "path", p.path } }); });
    o.emplace("activeProject", m_active_project);
    // Writes all rows, child sessions included, with parentId linking them. The sidebar's
    // visibleIds leaves the children out, so the two lists can differ in length even without a
    // search.
    o["sessions"] = list(m_sessions, session_row_json);
    // The ids are taken as the last relayout left them; nothing is filtered or sorted here.
    o["sidebar"]
        = Object { { "search", m_sidebar.search }, { "visibleIds", strings(m_sidebar.visible_ids) } };
    o["groups"] = list(m_groups);
    o["split"] = Object { { "sessionIds", strings(m_split.session_ids) }, { "docked", m_split.docked } };
    o["activeSessionId"] = opt(m_active_session_id);
    o["transcript"] = list(m_transcript, message_of);
    o["chapters"] = list(m_chapters, [](Chapter const& c) {
        return Value(Object { { "messageId", c.message_id }, { "title", c.title } });
    });
    o["scroll"] = Object { { "messageId", opt(m_scroll.message_id) } };
}

// What the active session's view shows, the composer to the pending requests.
void ViewModel::snapshot_view(Object& o) const
{
    o["composer"] = Object {
        { "text", m_composer.text },
        { "attachments",
            list(m_composer.attachments,
                [](Attachment const& a) {
                    return Value(Object { { "path", a.path } });
                }) },
        { "suggestions", list(m_composer.suggestions) },
    };
    o["focus"] = Object { { "id", opt(m_focus.id) } };
    o["clipboard"] = Object { { "text", m_clipboard.text } };
    o["panes"] = Object { { "right", pane_name(m_panes.right) }, { "rail", m_panes.rail } };
    // With no file open the key is still written, as null.
    if (m_file)
        o["file"] = Object { { "path", m_file->path }, { "line", m_file->line }, { "text", m_file->text } };
    else
        o["file"] = nullptr;
    o["terminal"] = Object { { "text", m_terminal.text } };
    o["tasks"] = list(m_tasks);
    o["engineVersion"] = opt(m_engine_version);
    // Assigning null creates the key and so holds its place between the neighbours; dropping the
    // line would shift or lose it.
    o["browser"] = nullptr;
    o["layout"] = layout_of(m_layout);
    o["browserTabs"] = nullptr;
    o["diff"] = Object {
        { "files", list(m_diff.files) },
        { "comments",
            list(m_diff.comments,
                [](ReviewComment const& c) {
                    return Value(Object { { "path", c.path }, { "line", c.line }, { "text", c.text } });
                }) },
    };
    o["settings"] = settings_of(m_settings);
    // The three keys are there even when nothing is waiting, each null on its own.
    o["pending"] = Object {
        { "permission", request_of(m_pending.permission) },
        { "question", request_of(m_pending.question) },
        { "plan", text_record(m_pending.plan) },
    };
    // Same shape as "plan" under "pending", but read from a separate member, so one can be null
    // while the other is set.
    o["plan"] = text_record(m_plan);
    o["todos"] = list(m_todos);
}

// The side lists and the other features' records, the banner and the window's own state.
void ViewModel::snapshot_features(Object& o) const
{
    // Indexed by the banner's kind, so this array too must follow its enum's order and length.
    static constexpr std::string_view banner_kinds[] { "error", "retrying", "rate_limit" };
    o["palette"] = nullptr;
    o["history"] = nullptr;
    o["keybindings"] = list(m_keybindings, [](KeyBindingRow const& k) {
        return Value(Object { { "action", k.action }, { "keys", k.keys } });
    });
    o["skills"] = nullptr;
    o["plugins"] = nullptr;
    o["mcp"] = nullptr;
    o["memory"] = nullptr;
    o["update"] = nullptr;
    o["remote"] = nullptr;
    // The null is wrapped in Value to give both arms the same type.
    o["git"] = m_git ? to_value(*m_git) : Value(nullptr);
    o["schedules"] = nullptr;
    o["usage"] = Object { { "contextTokens", m_usage.context_tokens },
        { "contextLimit", m_usage.context_limit }, { "sessionCost", num(m_usage.session_cost) } };
    o["providers"] = nullptr;
    if (m_banner)
        o["banner"] = Object { { "kind", banner_kinds[static_cast<std::size_t>(m_banner->kind)] },
            { "text", m_banner->text } };
    else
        o["banner"] = nullptr;
    o["intro"]
        = Object { { "seen", m_intro.seen }, { "playing", m_intro.playing }, { "calm", m_intro.calm } };
    // This and "keepAwake" below come from their own members. The "settings" object has keys of
    // the same names that hold the user's switches, so the values need not agree.
    o["notifications"] = to_value(m_notifications);
    o.emplace("keepAwake", m_keep_awake);
    o["perf"] = Object { { "frames", m_perf.frames }, { "frameP95Ms", num(m_perf.frame_p95_ms) } };
    o["dictation"] = nullptr;
}

// Builds a new object on each call and leaves the model unchanged. The three calls must stay in
// this order, as each appends its run of keys after the one before.
Value ViewModel::snapshot() const
{
    Object o;
    // The number of top-level keys: 11 from the sessions, 16 from the view and 19 from the
    // features. Raise it when adding a key; it only reserves room, so the content does not depend
    // on it.
    o.reserve(46);
    snapshot_sessions(o);
    snapshot_view(o);
    snapshot_features(o);
    return o;
}

}
