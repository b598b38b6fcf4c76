#pragma once

// The banners of every session (a failed turn, a retry, a rate limit), the active session's copy,
// and the desktop notifications raised. The view model's operations (banners.cpp, events.cpp)
// write them.

#include <app/model/by_session.hpp>
#include <app/model/notify.hpp>

#include <base/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace velquin::types {
struct SessionStatusRetry;
}

namespace model {

enum class BannerKind : std::uint8_t { error, retrying, rate_limit };

struct Banner {
    std::optional<double> retry_at; // ms since 1970
    std::string text;
    std::uint32_t attempt = 0;
    BannerKind kind = BannerKind::error;
    bool operator==(Banner const&) const = default;

    // The banner of a "retry" status, typed, or as JSON when the SDK could not read it (null when
    // the event has none).
    static Banner retry(velquin::types::SessionStatusRetry const& status, double now);
    static Banner retry(base::json::Value const& status, double now);
};

class Banners {
public:
    std::optional<Banner> const& banner() const { return m_banner; }
    BySession<Banner> const& banners() const { return m_banners; }
    notify::Notifier const& notifications() const { return m_notifications; }

protected:
    // A removed session's banner.
    void forget_banner(std::string const& id);

private:
    friend struct Testing; // the tests' and the screens' way to set a field directly
    friend struct ViewModel; // whose operations raise, clear and copy the banners and notify

    BySession<Banner> m_banners;
    std::optional<Banner> m_banner; // the active session's
    notify::Notifier m_notifications;
};

}
