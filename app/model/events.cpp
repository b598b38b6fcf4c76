// Server events: session status, message metadata, session updates and diff
// staleness. Each operation ignores the types that are not its own.

#include <app/model/json_read.hpp>
#include <app/model/tasks.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>

namespace model {

void ViewModel::apply_status_event(base::json::Value const& event)
{
    if (text_of(member(event, "type")) != "session.status")
        return;
    static base::json::Value const null;
    auto const* found = member(event, "properties");
    auto const& properties = found ? *found : null;
    auto id = std::string(text_of(member(properties, "sessionID")));
    auto status = string_of(pointer(properties, "/status/type"));
    bool running = status && *status != "idle";
    if (status == "retry") {
        auto const* s = member(properties, "status");
        banners.insert_or_assign(id, Banner::retry(s ? *s : null, now_ms()));
    } else if (status == "idle") {
        if (auto b = banners.find(id); b != banners.end() && b->second.kind != BannerKind::error)
            banners.erase(b);
    }
    sync_banner();
    if (auto* r = row(id))
        r->running = running;
    if (running) {
        busy_since.try_emplace(id, now_ms());
    } else {
        busy_since.erase(id);
        queued_after.erase(id);
    }
}

bool ViewModel::apply_message_event(base::json::Value const& event)
{
    if (text_of(member(event, "type")) != "message.updated")
        return false;
    auto const* info = pointer(event, "/properties/info");
    if (!info)
        return false;
    auto read = base::json::read<qvx_api::MessageInfo>(*info);
    if (!read)
        return false;
    auto& list = message_infos[read->session_id];
    auto same = std::find_if(list.begin(), list.end(), [&](auto const& i) { return i.id == read->id; });
    if (same != list.end())
        *same = std::move(*read);
    else
        list.push_back(std::move(*read));
    auto before = usage;
    sync_active();
    return usage != before;
}

bool ViewModel::apply_session_updated(base::json::Value const& event)
{
    if (text_of(member(event, "type")) != "session.updated")
        return false;
    auto const* info = pointer(event, "/properties/info");
    if (!info)
        return false;
    auto session = base::json::read<qvx_api::Session>(*info);
    if (!session || removed_ids.contains(session->id))
        return false;
    note_revert(reverts, session->id, session->revert);
    session_modes.insert_or_assign(session->id, session->permission_mode.value_or(PermissionMode::default_));
    reapply_pending_modes();
    if (auto* old = row(session->id)) {
        auto fresh = row_of(*session, old->running);
        if (auto pending = pending_titles.find(session->id); pending != pending_titles.end()) {
            if (pending->second == session->title)
                pending_titles.erase(pending);
            else
                fresh.title = pending->second;
        }
        *old = std::move(fresh);
        relayout();
    }
    sync_active();
    return true;
}

void ViewModel::apply_diff_event(base::json::Value const& event)
{
    auto type = text_of(member(event, "type"));
    std::string id;
    if (type == "file.edited") {
        id = active_key();
    } else if (type == "session.diff" || type == "session.idle"
        || (type == "session.status" && text_of(pointer(event, "/properties/status/type")) == "idle")) {
        id = std::string(text_of(pointer(event, "/properties/sessionID")));
    }
    if (!id.empty())
        stale_diffs.insert(std::move(id));
}

namespace {

    template<typename Clock>
    std::optional<notify::Notification> apply_records(
        ViewModel& vm, base::json::Value const& event, Clock now)
    {
        // A streamed part, the event that comes by far most often, can only end a retry banner that
        // is up: the other records each look for types of their own.
        if (text_of(member(event, "type")) == "message.part.updated") {
            if (!vm.banners.empty())
                vm.apply_banner_event(event);
            vm.sync_tasks();
            return std::nullopt;
        }
        auto note = vm.apply_notify_event(event, now());
        vm.apply_status_event(event);
        vm.apply_banner_event(event);
        vm.apply_request_event(event);
        vm.apply_session_updated(event);
        vm.apply_message_event(event);
        vm.apply_diff_event(event);
        tasks::apply_event(vm.all_tasks, event);
        vm.sync_tasks();
        return note;
    }

}

std::optional<notify::Notification> ViewModel::apply_event_records(
    base::json::Value const& event, std::uint64_t now)
{
    return apply_records(*this, event, [now] { return now; });
}

std::optional<notify::Notification> ViewModel::apply_event_records(
    base::json::Value const& event, std::uint64_t (*now)())
{
    return apply_records(*this, event, now);
}

}
