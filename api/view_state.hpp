#pragma once

// Small records of the application's own state as they appear in its JSON documents
// (the settings file, the automation socket's control list). They belong to the
// settings and accessibility modules, which take them over when they arrive. Every
// writer here cannot fail; a float that is not finite is written as null.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// A named group of sessions in the sidebar; read back from the settings file.
struct Group {
    std::string name;
    std::vector<std::string> session_ids; // in the group's order
    bool operator==(Group const&) const = default;
};
BASE_JSON_DECLARE(Group);

// Widths the user gave the sidebar, the rail and the side panes.
struct Layout {
    std::optional<float> sidebar;
    std::optional<float> rail;
    std::map<std::string, float, std::less<>> panes; // written in byte order of the names
    bool operator==(Layout const&) const = default;
};
void json_write(Layout const&, base::json::Value&);

enum class ThemeMode : std::uint8_t { system, light, dark };
enum class TranscriptView : std::uint8_t { normal, thinking, verbose };
enum class AgentBrowser : std::uint8_t { both, builtin, chrome };

std::string_view spelling(ThemeMode);
std::string_view spelling(TranscriptView);
std::string_view spelling(AgentBrowser);
void json_write(ThemeMode, base::json::Value&);
void json_write(TranscriptView, base::json::Value&);
void json_write(AgentBrowser, base::json::Value&);

}

namespace a11y {

// One labelled control as the last frame recorded it.
struct ElementInfo {
    std::string id;
    std::string role; // "button", "input", ...
    std::string text;
    std::array<float, 4> bounds {}; // x, y, width, height in window coordinates
    bool operator==(ElementInfo const&) const = default;
};
void json_write(ElementInfo const&, base::json::Value&);

}
