#pragma once

// One change of one user setting, and its reader from a key and a JSON value: the
// same reader serves the set_setting command and the settings file.

#include <api/view_state.hpp>

#include <base/error.hpp>
#include <base/json/value.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace settings {

// The eight settings' keys, spelled here only: in the set_setting command, the settings file and
// the snapshot alike.
namespace keys {
    inline constexpr std::string_view theme = "theme";
    inline constexpr std::string_view font_size = "fontSize";
    inline constexpr std::string_view transcript_view = "transcriptView";
    inline constexpr std::string_view notifications = "notifications";
    inline constexpr std::string_view frame_timing = "frameTiming";
    inline constexpr std::string_view keep_awake = "keepAwake";
    inline constexpr std::string_view agent_browser = "agentBrowser";
    inline constexpr std::string_view check_updates = "checkUpdates";
    // In the order of `SettingChange::Kind`, which is the order they are written in.
    inline constexpr std::array<std::string_view, 8> all { theme, font_size, transcript_view, notifications,
        frame_timing, keep_awake, agent_browser, check_updates };
}

std::optional<ThemeMode> parse_theme_mode(std::string_view);
// Exactly "normal", "thinking" or "verbose".
std::optional<TranscriptView> parse_transcript_view(std::string_view);

// true and false, or the strings "on", "true", "off", "false"; else the refusal
// "{key} must be true or false, not {value as JSON}".
base::Expected<bool> parse_switch(std::string_view key, base::json::Value const&);

struct SettingChange {
    struct Theme {
        ThemeMode value;
        bool operator==(Theme const&) const = default;
    };
    struct FontSize {
        std::uint8_t value; // 12 to 20
        bool operator==(FontSize const&) const = default;
    };
    struct TranscriptView {
        ::settings::TranscriptView value;
        bool operator==(TranscriptView const&) const = default;
    };
    struct Notifications {
        bool value;
        bool operator==(Notifications const&) const = default;
    };
    struct FrameTiming {
        bool value;
        bool operator==(FrameTiming const&) const = default;
    };
    struct KeepAwake {
        bool value;
        bool operator==(KeepAwake const&) const = default;
    };
    struct AgentBrowser {
        ::settings::AgentBrowser value;
        bool operator==(AgentBrowser const&) const = default;
    };
    struct CheckUpdates {
        bool value;
        bool operator==(CheckUpdates const&) const = default;
    };
    using Kind = std::variant<Theme, FontSize, TranscriptView, Notifications, FrameTiming, KeepAwake,
        AgentBrowser, CheckUpdates>;

    Kind kind;

    // The key compared exactly; the refusal texts name the accepted values.
    static base::Expected<SettingChange> parse(std::string_view key, base::json::Value const& value);

    // The wire key of the setting this change sets ("theme", "fontSize", ...).
    std::string_view key() const;
    bool operator==(SettingChange const&) const = default;
};

}
