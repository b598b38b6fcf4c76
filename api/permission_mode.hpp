#pragma once

// A session's permission mode: exactly six modes. A field that holds one is an
// optional mode, empty when the mode is unknown (null, no key, or another spelling).

#include <base/json/codec.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace qvx_api {

class PermissionMode {
public:
    enum Kind : std::uint8_t { default_, accept_edits, plan, auto_, bypass_permissions, dont_ask };

    constexpr PermissionMode(Kind kind)
        : m_kind(kind)
    {
    }

    // The whole text against the six spellings, byte for byte; anything else is empty.
    static std::optional<PermissionMode> parse(std::string_view);

    constexpr Kind kind() const { return m_kind; }
    std::string_view spelling() const;
    bool operator==(PermissionMode const&) const = default;

private:
    Kind m_kind;
};

// The reader of a record field that holds a mode: null and an unknown spelling give
// the empty value; any kind but a string fails ("expected a string").
bool permission_mode_or_unknown(base::json::TextReader&, std::optional<PermissionMode>&);
bool permission_mode_or_unknown(
    base::json::ValueReader&, base::json::Value const&, std::optional<PermissionMode>&);

// The mode's spelling as a JSON string.
void json_write(PermissionMode, base::json::Value&);

// A record field of an optional mode reads by the rule above; a record leaves an empty
// one out, like any absent optional value (written alone, it is null).
bool json_read(base::json::TextReader&, std::optional<PermissionMode>&);
bool json_read(base::json::ValueReader&, base::json::Value const&, std::optional<PermissionMode>&);
void json_write(std::optional<PermissionMode> const&, base::json::Value&);

}

namespace base::json {

// The record core reads an optional member as "null or the value"; a mode field is
// read whole instead, so that an unknown spelling can leave it empty.
template<class T> struct reads_whole;
template<> struct reads_whole<std::optional<qvx_api::PermissionMode>> : std::true_type {
};

}
