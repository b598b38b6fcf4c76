// Per-session banners (a failed turn, a retry, a rate limit), the desktop
// notifications, and whether a session waits for the user.

#include <app/model/json_read.hpp>
#include <app/model/sessions.hpp>
#include <app/model/text.hpp>
#include <app/model/texts.hpp>
#include <app/model/viewmodel.hpp>

#include <sdk/types/event.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace model {

namespace {

    // The kinds that streamed output takes down; an error banner stays up while parts arrive.
    bool is_retry_kind(BannerKind kind)
    {
        return kind == BannerKind::retrying || kind == BannerKind::rate_limit;
    }

    // Looks for the words anywhere in a lower-cased copy, so "Quota exceeded" and "HTTP 429" both
    // count.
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
        // Only the test trims: the text goes back with its outer spaces.
        return text;
    }

    // Words an error given as JSON, which may be null. The message inside data wins over the
    // error's own, then comes the name, then a fixed sentence, so the result is never empty.
    std::string error_text(base::json::Value const* error)
    {
        auto name = error ? text_of(member(*error, "name")) : std::string_view();
        auto const* data = error ? member(*error, "data") : nullptr;
        // Data that is no object counts as absent, which lets the error's own message be used
        // instead.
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
        // The code is added only when the message doesn't hold its digits: "Overloaded" with 529
        // becomes "Overloaded (HTTP 529)", while "529 Overloaded" stays as it is.
        if (message && code && message->find(std::to_string(*code)) == std::string_view::npos)
            return std::string(*message) + " (HTTP " + std::to_string(*code) + ")";
        if (message)
            return std::string(*message);
        if (!name.empty())
            return "The turn failed: " + std::string(name);
        return "The turn failed";
    }

    // The same of an error the SDK typed: a kind's name, its data's message, and the status code
    // of a provider's answer.
    std::string error_text(velquin::types::AssistantMessageError const& error)
    {
        namespace types = velquin::types;
        // An error the SDK couldn't type keeps its raw JSON and is worded by the function above;
        // raw JSON that is no object goes in as null and gives "The turn failed".
        if (auto const* unknown = std::get_if<base::json::Unknown>(&error))
            return error_text(unknown->raw.is_object() ? &unknown->raw : nullptr);
        auto blank = [](std::string_view text) { return trim(text).empty(); };
        if (auto const* auth = std::get_if<types::ProviderAuthError>(&error))
            return "Authentication failed for " + auth->data.provider_id + ": "
                + (blank(auth->data.message) ? std::string() : auth->data.message);
        if (std::holds_alternative<types::MessageOutputLengthError>(error))
            return "The reply hit the output length limit";
        std::string_view message;
        std::optional<double> code;
        if (auto const* api = std::get_if<types::ApiError>(&error)) {
            message = api->data.message;
            code = api->data.status_code;
        } else if (auto const* other = std::get_if<types::UnknownError>(&error)) {
            message = other->data.message;
        } else if (auto const* output = std::get_if<types::StructuredOutputError>(&error)) {
            message = output->data.message;
        }
        // Kinds not picked out above leave the message empty and end here too, named by their
        // type.
        if (blank(message))
            return "The turn failed: " + std::string(types::type_name(error));
        // A status code counts when it is a whole number from 0 up, as the engine's JSON gives it.
        if (code && *code >= 0 && *code < 1.8e19 && std::floor(*code) == *code) {
            // The limit 1.8e19 lies below 2^64, about 1.845e19, so the cast can't overflow, and a
            // NaN has already failed the comparisons. Without the cast, the text would read
            // "429.000000".
            auto digits = std::to_string(static_cast<std::uint64_t>(*code));
            if (message.find(digits) == std::string_view::npos)
                return std::string(message) + " (HTTP " + digits + ")";
        }
        return std::string(message);
    }

    // Whether the request is already among its session's pending ones (a repeated event).
    template<class Pending, class Request> bool is_pending(Pending const& pending, Request const& request)
    {
        // Ids are compared within the request's own session only.
        auto list = pending.find(request.session_id);
        return list != pending.end()
            && std::any_of(
                list->second.begin(), list->second.end(), [&](auto const& r) { return r.id == request.id; });
    }

}

namespace {

    // Both public forms of a retry end here, so they word it alike. "Too many requests" at attempt
    // 2 becomes a rate limit banner reading "Too many requests · retrying (attempt 2)"; a missing
    // attempt counts as 1.
    Banner retry_banner(std::string_view message, std::optional<std::uint64_t> attempt,
        std::optional<double> next, double now)
    {
        Banner b;
        b.attempt = attempt ? static_cast<std::uint32_t>(*attempt) : 1;
        // A value above 1e11 is taken as a point in time, a smaller one as a delay from now: with
        // now at 1700000000000, a next of 5000 gives 1700000005000.
        if (next)
            b.retry_at = *next > 1e11 ? *next : now + *next;
        b.kind = mentions_rate_limit(message) ? BannerKind::rate_limit : BannerKind::retrying;
        auto label = trim(message);
        b.text = std::string(label.empty() ? "The provider failed" : label) + " · retrying (attempt "
            + std::to_string(b.attempt) + ")";
        return b;
    }

}

Banner Banner::retry(base::json::Value const& status, double now)
{
    return retry_banner(text_of(member(status, "message")), base::json::count_of(member(status, "attempt")),
        base::json::number_of(member(status, "next")), now);
}

Banner Banner::retry(velquin::types::SessionStatusRetry const& status, double now)
{
    std::optional<std::uint64_t> attempt;
    // A negative or fractional attempt is dropped, and the banner then shows attempt 1.
    if (status.attempt >= 0 && status.attempt < 1.8e19 && std::floor(status.attempt) == status.attempt)
        attempt = static_cast<std::uint64_t>(status.attempt);
    return retry_banner(status.message, attempt, status.next, now);
}

// Sets or ends a session's banner from an event; the result tells whether a banner was set or
// removed. After each change it calls sync_banner, as the shown banner is a separate copy.
bool ViewModel::apply_banner_event(qvx_api::Event const& event)
{
    namespace types = velquin::types;
    if (auto const* e = std::get_if<types::EventSessionError>(&event)) {
        // An error that names no session is put down to the active one.
        auto id = e->properties.session_id.value_or("");
        if (id.empty())
            id = active_key();
        auto const& error = e->properties.error;
        // A failed or aborted turn asks nothing more.
        end_requests(id);
        // An abort puts up no error banner and takes down whichever banner the session had. It is
        // recognised by type or, when the SDK left the error untyped, by name.
        bool aborted = error
            && (std::holds_alternative<types::MessageAbortedError>(*error)
                || (std::holds_alternative<base::json::Unknown>(*error)
                    && types::type_name(*error) == "MessageAbortedError"));
        if (aborted) {
            bool removed = m_banners.erase(id) > 0;
            if (removed)
                sync_banner();
            return removed;
        }
        // This replaces a retry banner of the same session, so a turn that fails after its retries
        // shows the error alone.
        m_banners.insert_or_assign(id,
            Banner { std::nullopt, error ? error_text(*error) : error_text(nullptr), 0, BannerKind::error });
        sync_banner();
        return true;
    }
    if (auto const* e = std::get_if<types::EventMessagePartUpdated>(&event)) {
        // Streamed parts come by far most often, and only end a banner that is up.
        if (m_banners.empty())
            return false;
        auto const& p = e->properties.part;
        bool streams = std::holds_alternative<types::TextPart>(p)
            || std::holds_alternative<types::ReasoningPart>(p) || std::holds_alternative<types::ToolPart>(p);
        // An untyped part is judged by its type name, so it can end a retry banner as well.
        if (std::holds_alternative<base::json::Unknown>(p)) {
            auto kind = types::type_name(p);
            streams = kind == "text" || kind == "reasoning" || kind == "tool";
        }
        if (!streams)
            return false;
        auto found = m_banners.find(std::string(PartKeys(p).session_id.value_or("")));
        // New output proves that the retry went through, but says nothing about an earlier error,
        // so that banner stays.
        if (found == m_banners.end() || !is_retry_kind(found->second.kind))
            return false;
        m_banners.erase(found);
        sync_banner();
        return true;
    }
    return false;
}

// Copies the active session's entry into the shown banner, or clears it when there is none. It has
// to run after a change to the stored banners or to the active session, or the old banner stays on
// show.
void ViewModel::sync_banner()
{
    auto found = m_banners.find(active_key());
    m_banner = found == m_banners.end() ? std::nullopt : std::optional(found->second);
}

void ViewModel::clear_banner(std::string const& session_id)
{
    m_banners.erase(session_id);
    sync_banner();
}

// Takes down the banners with exactly this text, in whichever sessions they are.
void ViewModel::drop_banners(std::string_view text)
{
    if (std::erase_if(m_banners, [&](auto const& b) { return b.second.text == text; }) > 0)
        sync_banner();
}

// Makes the notification for an event, if it deserves one, and records it among the recent ones.
// It must see the event before the records take it in: a request already stored counts as a
// repeat, and a session already marked as stopped no longer counts as having run.
std::optional<notify::Notification> ViewModel::apply_notify_event(
    qvx_api::Event const& event, std::uint64_t now)
{
    namespace types = velquin::types;
    std::optional<notify::Notification> made;
    bool on = m_settings.user.notifications;
    if (auto const* s = std::get_if<types::EventSessionStatus>(&event)) {
        // A session at work again loses its mark, so the end of its next turn can notify once
        // more. An idle status goes on to the check below.
        if (auto status = status_word(s->properties.status); status && *status != "idle") {
            m_notified.erase(s->properties.session_id);
            return std::nullopt;
        }
    }
    if (auto idle = idle_session_id(event)) {
        auto const* r = row(*idle);
        // Idle news about a session not known to have been working announces nothing.
        if (!(r && r->running) && !m_busy_since.contains(*idle))
            return std::nullopt;
        // The mark is set before the setting is looked at: a turn that ends while notifications
        // are off counts as handled, and a repeated idle event won't announce it after they are
        // turned on.
        if (!m_notified.insert(*idle).second || !on)
            return std::nullopt;
        auto title = r ? trim(r->title) : std::string_view();
        made = notify::Notification { "velquin finished", std::string(title.empty() ? "New session" : title),
            now };
    } else if (auto const* asked = std::get_if<types::EventPermissionAsked>(&event)) {
        auto request = qvx_api::request_of(asked->properties);
        if (is_pending(m_permissions, request))
            return std::nullopt;
        if (!on)
            return std::nullopt;
        made = notify::Notification { "velquin needs your approval",
            permission_text(request, m_active_project).question, now };
    } else if (auto const* question = std::get_if<types::EventQuestionAsked>(&event)) {
        auto const& request = question->properties;
        if (is_pending(m_questions, request))
            return std::nullopt;
        if (!on)
            return std::nullopt;
        auto text = request.questions.empty() ? std::string_view() : trim(request.questions.front().question);
        made = notify::Notification { "velquin has a question",
            std::string(text.empty() ? "The agent is waiting on your answer" : text), now };
    }
    if (made) {
        auto& recent = m_notifications.recent;
        recent.push_back(*made);
        // Drops the oldest entries from the front, leaving the newest.
        if (recent.size() > notify::Notifier::kept)
            recent.erase(recent.begin(), recent.end() - static_cast<std::ptrdiff_t>(notify::Notifier::kept));
    }
    return made;
}

// Erases the stored entry alone; unlike clear_banner it leaves the shown copy as it is until the
// next sync_banner.
void Banners::forget_banner(std::string const& id)
{
    m_banners.erase(id);
}

// A session may keep an empty list after its requests are answered, so finding the key is not
// enough: one of the two lists must hold a request.
bool ViewModel::needs_you(std::string_view session_id) const
{
    auto key = std::string(session_id);
    auto p = m_permissions.find(key);
    auto q = m_questions.find(key);
    return (p != m_permissions.end() && !p->second.empty()) || (q != m_questions.end() && !q->second.empty());
}

}
