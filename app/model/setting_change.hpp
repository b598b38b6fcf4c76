#pragma once

// One change of one user setting, and its reader from a key and a JSON value: the
// same reader serves the set_setting command and the settings file.

#include <api/view_state.hpp>

#include <base/json/value.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace settings {

std::optional<ThemeMode> parse_theme_mode(std::string_view);
// Exactly "normal", "thinking" or "verbose".
std::optional<TranscriptView> parse_transcript_view(std::string_view);

// true and false, or the strings "on", "true", "off", "false"; else the refusal
// "{key} must be true or false, not {value as JSON}".
std::expected<bool, std::string> parse_switch(std::string_view key, base::json::Value const&);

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
    static std::expected<SettingChange, std::string> parse(
        std::string_view key, base::json::Value const& value);

    // The wire key of the setting this change sets ("theme", "fontSize", ...).
    std::string_view key() const;
    bool operator==(SettingChange const&) const = default;
};

}
