// The rail's data: reading the configuration and the memory overview of the project folder,
// starting the load from publish, accepting only the answer for the current folder (kept by the
// view model), and the compaction of the active session.

#include <app/model/viewmodel.hpp>
#include <app/rail/rail.hpp>

#include <app/core/threads.hpp>
#include <app/model/json_read.hpp>
#include <app/model/window_state.hpp>

#include <base/text.hpp>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <utility>

#include <ui/window.hpp>

namespace rail {

namespace {

    std::uint64_t count(base::json::Object const& o, std::string_view key)
    {
        return base::json::unsigned_of(o.if_contains(key)).value_or(0);
    }

    std::string text(base::json::Object const& o, std::string_view key)
    {
        auto const* v = o.if_contains(key);
        return v && v->is_string() ? std::string(v->get_string()) : std::string();
    }

}

// Precedence decides when several keys are set: an explicit enabled=false beats both thresholds,
// and a positive token count beats a percentage. A value of the wrong type or out of range is
// passed over as if absent, so the next key gets its chance and ServerDefault is the last resort.
AutoCompact auto_compact_of(base::json::Value const& config)
{
    boost::system::error_code ec;
    // The error_code form reports a missing path as null instead of throwing.
    auto const* at = config.find_pointer("/compaction/auto", ec);
    if (!at || !at->is_object())
        return ServerDefault {};
    auto const& o = at->get_object();
    if (auto const* enabled = o.if_contains("enabled"); enabled && enabled->is_bool() && !enabled->get_bool())
        return Off {};
    if (auto n = base::json::number_of(o.if_contains("compactionThreshold")); n && *n > 0) {
        constexpr double top = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
        // The fraction is cut off, 1234.9 becoming 1234, and the comparison with top keeps the
        // cast within the integer's range.
        return AtTokens { *n >= top ? std::numeric_limits<std::uint64_t>::max()
                                    : static_cast<std::uint64_t>(*n) };
    }
    if (auto p = base::json::number_of(o.if_contains("compactionThresholdPct")); p && *p > 0 && *p <= 100)
        return AtPercent { *p };
    return ServerDefault {};
}

// Never fails: a reply that is no object, or has no status text, becomes the status "unknown".
// Only "builtin" fills the counts and rules; other statuses pass through by name with their
// message for the readers to interpret.
MemoryInfo memory_of(base::json::Value const& overview)
{
    auto const* o = overview.if_object();
    if (!o)
        return Status { "unknown", {} };
    auto status = text(*o, "status");
    auto message = text(*o, "message");
    if (status == "builtin") {
        Builtin b;
        b.memories = count(*o, "memories");
        b.records = count(*o, "records");
        if (auto const* rules = o->if_contains("rules"); rules && rules->is_array())
            for (auto const& r : rules->get_array())
                if (r.is_string())
                    b.rules.emplace_back(r.get_string());
        return b;
    }
    if (status.empty())
        return Status { "unknown", std::move(message) };
    return Status { std::move(status), std::move(message) };
}

std::optional<std::string> instructions_in(std::string_view folder)
{
    // Array order is the priority: AGENTS.md is reported only when velquin.md is not a regular
    // file there.
    for (char const* name : { "velquin.md", "AGENTS.md", "CONTEXT.md" }) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(std::filesystem::path(folder) / name, ec))
            return std::string(name);
    }
    return std::nullopt;
}

// The config and the overview fail independently, each leaving its own marker in the result, so
// one failed request does not hide the other's answer. The folder travels with the result because
// Rail::loaded compares it with the folder it is waiting for.
RailInfo load(qvx_api::Client const& client, std::string folder)
{
    RailInfo info;
    if (auto config = client.config()) {
        info.auto_ = auto_compact_of(*config);
    } else {
        std::fprintf(stderr, "cannot read the config: %s\n", config.error().text().c_str());
        info.auto_ = Unknown {};
    }
    if (auto overview = client.memory_overview())
        info.memory = memory_of(*overview);
    else
        info.memory = Status { "unavailable", overview.error().text() };
    info.instructions = instructions_in(folder);
    info.folder = std::move(folder);
    return info;
}

// Compares text only and does not touch the disk, so symbolic links and ".." are not resolved.
bool same_path(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    auto pa = std::filesystem::path(a), pb = std::filesystem::path(b);
    auto ia = pa.begin(), ib = pb.begin();
    // A trailing slash yields an empty last component in the iteration. Skipping it makes "/a/b/"
    // equal "/a/b".
    auto skip = [](std::filesystem::path::iterator& it, std::filesystem::path::iterator end) {
        while (it != end && it->empty())
            ++it;
    };
    for (;;) {
        skip(ia, pa.end());
        skip(ib, pb.end());
        if (ia == pa.end() || ib == pb.end())
            return ia == pa.end() && ib == pb.end();
        if (*ia != *ib)
            return false;
        ++ia;
        ++ib;
    }
}

bool Rail::publish(Services& s)
{
    // The memory changed: the next load reads it again.
    if (std::exchange(m_reload, false))
        m_folder.reset();
    // The reset above has already happened by now, so a reload asked for while the rail is hidden
    // is kept as an absent m_folder and runs once the rail shows.
    if (!s.window_state().panes().rail || !s.client() || !s.tx())
        return false;
    // The git status of the folder joins here with the changes pane's git requests.
    auto folder = s.project_dir();
    if (m_folder && same_path(*m_folder, folder))
        return false;
    // Recorded before the worker starts, so repeated publishes do not start a second load for this
    // folder.
    m_folder = folder;
    // The worker gets its own bound client, folder and sender and never touches the Rail; the
    // result comes back as a message.
    auto bound = s.client()->with_directory(base::text::lossy_utf8(folder));
    if (!spawn_detached([c = std::move(bound), folder, t = *s.tx()]() mutable {
            auto info = load(c, std::move(folder));
            t.send(Msg::Rail { std::move(info) });
        }))
        // Nothing is loading: the next publish tries again.
        m_folder.reset();
    return true;
}

void Rail::loaded(Services&, RailInfo info)
{
    // A reload asked for since the last load started drops its answer too.
    if (!m_folder || m_reload)
        return;
    // After a switch from one project to another, a late answer for the first no longer matches
    // and is dropped, leaving m_info as it was.
    if (same_path(info.folder, *m_folder))
        m_info = std::move(info);
}

// Returns the reason when nothing was started and nullopt once the worker runs; the outcome itself
// arrives later through compacted. One mark serves all sessions, so a compaction in one blocks
// starting another elsewhere.
std::optional<std::string> Rail::compact(Services& s)
{
    auto const& model = s.model();
    if (!model.active_session_id())
        return std::string("no session is open");
    if (m_compacting)
        return std::string("a compaction is already under way");
    auto const& id = *model.active_session_id();
    if (model.is_running(id))
        return std::string("wait for the turn to finish, then compact");
    std::string provider, model_id;
    if (auto infos = model.message_infos().find(id); infos != model.message_infos().end()) {
        // Walks from the newest message back, to compact with the model that answered last.
        for (auto it = infos->second.rbegin(); it != infos->second.rend(); ++it) {
            if (it->role == "assistant" && !it->provider_id.empty()) {
                provider = it->provider_id;
                model_id = it->model_id;
                break;
            }
        }
    }
    if (provider.empty()) {
        auto active = model.active_model();
        // Splits at the first slash only, so "a/b/c" gives provider "a" and model "b/c".
        auto slash = active ? active->find('/') : std::string::npos;
        if (slash == std::string::npos)
            return std::string("there is no model to compact with");
        provider = active->substr(0, slash);
        model_id = active->substr(slash + 1);
    }
    auto c = s.client_for(id);
    if (!c)
        return std::string("not connected to the server");
    m_compacting = id;
    auto sender = s.tx() ? *s.tx() : base::channel<Msg>().first;
    if (!spawn_detached([c = std::move(*c), id, provider, model_id, t = std::move(sender)]() mutable {
            auto done = c.compact_session(id, provider, model_id);
            t.send(Msg::Compacted { id, done ? std::nullopt : std::optional(std::move(done).error()) });
        })) {
        // No worker will ever answer, so the mark must go here or every later attempt would be
        // refused.
        m_compacting.reset();
        return std::string(no_thread_text);
    }
    return std::nullopt;
}

void Rail::compacted(
    Services& s, std::string const& session_id, std::optional<base::Error> error, ui::Window& w, RootCx& cx)
{
    // An answer for another session leaves the mark alone, though its toast is still shown.
    if (m_compacting == session_id)
        m_compacting.reset();
    s.show_toast(
        error ? base::Error("Compacting failed", std::move(*error)).text() : std::string("Session compacted"),
        w, cx);
}

}
