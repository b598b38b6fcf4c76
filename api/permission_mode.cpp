/*
 * Translates permission modes between their enum values and their JSON spellings. One table serves
 * both directions: parse searches it by spelling, and spelling() indexes it by the enum value, so
 * its order is checked at compile time. The text and value readers share one rule, and the
 * json_read overloads only forward to it.
 */
#include <api/permission_mode.hpp>

#include <array>

namespace qvx_api {

namespace {

    struct Row {
        PermissionMode::Kind kind;
        std::string_view spelling;
    };

    // Row i must hold the mode whose enum value is i, since spelling() indexes without searching:
    // plan is 2 and finds "plan".
    constexpr std::array<Row, 6> modes { {
        { PermissionMode::default_, "default" },
        { PermissionMode::accept_edits, "acceptEdits" },
        { PermissionMode::plan, "plan" },
        { PermissionMode::auto_, "auto" },
        { PermissionMode::bypass_permissions, "bypassPermissions" },
        { PermissionMode::dont_ask, "dontAsk" },
    } };

    constexpr bool rows_in_order()
    {
        for (std::size_t i = 0; i < modes.size(); ++i)
            if (static_cast<std::size_t>(modes[i].kind) != i)
                return false;
        // The loop alone would accept a table cut short, say its first five rows; this makes it
        // reach dont_ask.
        return modes.back().kind == PermissionMode::dont_ask;
    }
    static_assert(rows_in_order(), "one row per mode, in the order of the enum");

}

std::optional<PermissionMode> PermissionMode::parse(std::string_view text)
{
    for (auto const& row : modes)
        if (row.spelling == text)
            return row.kind;
    return std::nullopt;
}

std::string_view PermissionMode::spelling() const
{
    return modes[m_kind].spelling;
}

bool permission_mode_or_unknown(base::json::TextReader& r, std::optional<PermissionMode>& out)
{
    if (base::json::read_null(r)) {
        // Clearing out matters when the caller's field already held a mode; otherwise null would
        // leave the old one standing.
        out.reset();
        return !r.failed();
    }
    if (r.peek_ws() != '"')
        return r.invalid_type("a string");
    // The view may point into scratch, so both live until parse has run; its result keeps no
    // reference to either.
    std::string_view text;
    std::string scratch;
    if (!r.read_string(text, scratch))
        return false;
    out = PermissionMode::parse(text);
    return true;
}

bool permission_mode_or_unknown(
    base::json::ValueReader& r, base::json::Value const& v, std::optional<PermissionMode>& out)
{
    if (v.is_null()) {
        out.reset();
        return true;
    }
    if (!v.is_string())
        return r.fail(base::json::invalid_type(base::json::describe(v), "a string"));
    out = PermissionMode::parse(std::string_view(v.get_string()));
    return true;
}

void json_write(PermissionMode mode, base::json::Value& out)
{
    out = boost::json::string(mode.spelling());
}

bool json_read(base::json::TextReader& r, std::optional<PermissionMode>& out)
{
    return permission_mode_or_unknown(r, out);
}

bool json_read(base::json::ValueReader& r, base::json::Value const& v, std::optional<PermissionMode>& out)
{
    return permission_mode_or_unknown(r, v, out);
}

void json_write(std::optional<PermissionMode> const& in, base::json::Value& out)
{
    // The inner call gets a plain mode, so it picks the PermissionMode overload and does not call
    // itself.
    if (in)
        json_write(*in, out);
    else
        out = nullptr;
}

}
