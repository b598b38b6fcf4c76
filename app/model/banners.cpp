// Per-session banners (a failed turn, a retry, a rate limit), the desktop
// notifications, and whether a session waits for the user.

#include <app/model/json_read.hpp>
#include <app/model/sessions.hpp>
#include <app/model/text.hpp>
#include <app/model/texts.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>
#include <array>

namespace model {

namespace {

    bool is_retry_kind(BannerKind kind)
    {
        return kind == BannerKind::retrying || kind == BannerKind::rate_limit;
    }

    bool mentions_rate_limit(std::string_view message)
    {
        auto low = lower(message);
        static constexpr std::array<std::string_view, 6> words { "rate limit", "rate_limit", "ratelimit",
            "too many requests", "429", "quota" };
        return std::any_of(
            words.begin(), words.end(), [&](std::string_view w) { return low.find(w) != std::string::npos; });
    }

    // A text that is not blank once trimmed, else nothing.
    std::optional<std::string_view> filled(base::json::Value const* v)
    {
        auto text = string_of(v);
        if (!text || trim(*text).empty())
            return std::nullopt;
        return text;
    }

    std::string error_text(base::json::Value const* error)
    {
        auto name = error ? text_of(member(*error, "name")) : std::string_view();
        auto const* data = error ? member(*error, "data") : nullptr;
        if (data && !data->is_object())
            data = nullptr;
        if (name == "ProviderAuthError") {
            auto message = data ? filled(member(*data, "message")) : std::nullopt;
            if (!message && error)
                message = filled(member(*error, "message"));
            return "Authentication failed for "
                + std::string(data ? text_of(member(*data, "providerID")) : "") + ": "
                + std::string(message.value_or(""));
        }
        if (name == "MessageOutputLengthError")
            return "The reply hit the output length limit";
        auto message = data ? filled(member(*data, "message")) : std::nullopt;
        if (!message && error)
            message = filled(member(*error, "message"));
        auto code = data ? base::json::count_of(member(*data, "statusCode")) : std::nullopt;
        if (message && code && message->find(std::to_string(*code)) == std::string_view::npos)
            return std::string(*message) + " (HTTP " + std::to_string(*code) + ")";
        if (message)
            return std::string(*message);
        if (!name.empty())
            return "The turn failed: " + std::string(name);
        return "The turn failed";
    }

    // Whether the request is already among its session's pending ones (a repeated event).
    template<class Pending, class Request> bool is_pending(Pending const& pending, Request const& request)
    {
        auto list = pending.find(request.session_id);
        return list != pending.end()
            && std::any_of(
                list->second.begin(), list->second.end(), [&](auto const& r) { return r.id == request.id; });
    }

}

Banner Banner::retry(base::json::Value const& status, double now)
{
    Banner b;
    auto message = text_of(member(status, "message"));
    auto attempt = base::json::count_of(member(status, "attempt"));
    b.attempt = attempt ? static_cast<std::uint32_t>(*attempt) : 1;
    if (auto next = base::json::number_of(member(status, "next")))
        b.retry_at = *next > 1e11 ? *next : now + *next;
    b.kind = mentions_rate_limit(message) ? BannerKind::rate_limit : BannerKind::retrying;
    auto label = trim(message);
    b.text = std::string(label.empty() ? "The provider failed" : label) + " · retrying (attempt "
        + std::to_string(b.attempt) + ")";
    return b;
}

bool ViewModel::apply_banner_event(base::json::Value const& event)
{
    auto type = text_of(member(event, "type"));
    auto const* properties = member(event, "properties");
    if (type == "session.error") {
        auto id = std::string(properties ? text_of(member(*properties, "sessionID")) : "");
        if (id.empty())
            id = active_key();
        auto const* error = properties ? member(*properties, "error") : nullptr;
        if (error && !error->is_object())
            error = nullptr;
        if (error && text_of(member(*error, "name")) == "MessageAbortedError") {
            bool removed = banners.erase(id) > 0;
            if (removed)
                sync_banner();
            return removed;
        }
        banners.insert_or_assign(id, Banner { std::nullopt, error_text(error), 0, BannerKind::error });
        sync_banner();
        return true;
    }
    if (type == "message.part.updated" && properties) {
        // Streamed parts come by far most often, and only end a banner that is up.
        if (banners.empty())
            return false;
        auto const* p = member(*properties, "part");
        if (!p || !p->is_object())
            return false;
        auto kind = text_of(member(*p, "type"));
        if (kind != "text" && kind != "reasoning" && kind != "tool")
            return false;
        auto found = banners.find(std::string(text_of(member(*p, "sessionID"))));
        if (found == banners.end() || !is_retry_kind(found->second.kind))
            return false;
        banners.erase(found);
        sync_banner();
        return true;
    }
    return false;
}

void ViewModel::sync_banner()
{
    auto found = banners.find(active_key());
    banner = found == banners.end() ? std::nullopt : std::optional(found->second);
}

void ViewModel::clear_banner(std::string const& session_id)
{
    banners.erase(session_id);
    sync_banner();
}

std::optional<notify::Notification> ViewModel::apply_notify_event(
    base::json::Value const& event, std::uint64_t now)
{
    auto type = text_of(member(event, "type"));
    auto const* properties = member(event, "properties");
    std::optional<notify::Notification> made;
    bool on = settings.user.notifications;
    if (type == "session.status" && properties) {
        if (auto status = string_of(pointer(*properties, "/status/type")); status && *status != "idle") {
            notified.erase(std::string(text_of(member(*properties, "sessionID"))));
            return std::nullopt;
        }
    }
    if (auto idle = idle_session_id(event)) {
        auto const* r = row(*idle);
        if (!(r && r->running) && !busy_since.contains(*idle))
            return std::nullopt;
        if (!notified.insert(*idle).second || !on)
            return std::nullopt;
        auto title = r ? trim(r->title) : std::string_view();
        made = notify::Notification { "velquin finished", std::string(title.empty() ? "New session" : title),
            now };
    } else if (type == "permission.asked" && properties) {
        auto request = base::json::read<qvx_api::PermissionRequest>(*properties);
        if (!request)
            return std::nullopt;
        if (is_pending(permissions, *request))
            return std::nullopt;
        if (!on)
            return std::nullopt;
        made = notify::Notification { "velquin needs your approval",
            permission_text(*request, active_project).question, now };
    } else if (type == "question.asked" && properties) {
        auto request = base::json::read<qvx_api::QuestionRequest>(*properties);
        if (!request)
            return std::nullopt;
        if (is_pending(questions, *request))
            return std::nullopt;
        if (!on)
            return std::nullopt;
        auto text
            = request->questions.empty() ? std::string_view() : trim(request->questions.front().question);
        made = notify::Notification { "velquin has a question",
            std::string(text.empty() ? "The agent is waiting on your answer" : text), now };
    }
    if (made) {
        auto& recent = notifications.recent;
        recent.push_back(*made);
        if (recent.size() > notify::Notifier::kept)
            recent.erase(recent.begin(), recent.end() - static_cast<std::ptrdiff_t>(notify::Notifier::kept));
    }
    return made;
}

bool ViewModel::needs_you(std::string_view session_id) const
{
    auto key = std::string(session_id);
    auto p = permissions.find(key);
    auto q = questions.find(key);
    return (p != permissions.end() && !p->second.empty()) || (q != questions.end() && !q->second.empty());
}

}
