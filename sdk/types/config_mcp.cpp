/*
 * Reads and writes the MCP server entries of the configuration. The plain records and the oauth
 * union use the declarative macros, while McpEntry has its own codec because its tagged forms fall
 * back to an untagged toggle. Both readers end in mcp_from_value, one after parsing text into a
 * value and the other directly, so they choose forms alike. The writer puts back the "type" that
 * the records do not store.
 */
#include <sdk/types/config_mcp.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

BASE_JSON_RECORD(McpOAuthConfig, "McpOAuthConfig",
    json::key("clientId", &McpOAuthConfig::client_id, json::optional),
    json::key("clientSecret", &McpOAuthConfig::client_secret, json::optional),
    json::key("scope", &McpOAuthConfig::scope, json::optional))

BASE_JSON_UNTAGGED(McpRemoteConfigOauth, "McpRemoteConfigOauth")

BASE_JSON_RECORD(McpRemoteConfig, "McpRemoteConfig", json::key("url", &McpRemoteConfig::url, json::required),
    json::key("enabled", &McpRemoteConfig::enabled, json::optional),
    json::key("headers", &McpRemoteConfig::headers, json::optional),
    json::key("oauth", &McpRemoteConfig::oauth, json::optional),
    json::key("timeout", &McpRemoteConfig::timeout, json::optional))

BASE_JSON_RECORD(McpLocalConfig, "McpLocalConfig",
    json::key("command", &McpLocalConfig::command, json::required),
    json::key("environment", &McpLocalConfig::environment, json::optional),
    json::key("enabled", &McpLocalConfig::enabled, json::optional),
    json::key("timeout", &McpLocalConfig::timeout, json::optional))

namespace {

    // The toggle, last, takes whatever the tagged forms refuse.
    constexpr auto mcp_server_tags = json::tags<McpEntry>(
        "type", json::tag<McpLocalConfig>("local"), json::tag<McpRemoteConfig>("remote"));

    template<class Form> bool read_mcp_form(json::Value const& v, McpEntry& out)
    {
        // A reader of its own, so the error of a refused form stays here and the caller can report
        // a single one.
        json::ValueReader r;
        Form form {};
        if (!json_read(r, v, form))
            return false;
        // Assigned only once the form has read in full, so a refused attempt leaves out untouched
        // for the next.
        out = std::move(form);
        return true;
    }

    // The server forms are chosen by "type" without a fallback of their own; whatever they
    // refuse, for any reason, is tried as a toggle, and only that failure is told.
    bool mcp_from_value(json::Value const& v, McpEntry& out)
    {
        if (v.is_object()) {
            if (auto const* type = v.get_object().if_contains("type"); type && type->is_string()) {
                std::string_view tag = type->get_string();
                // Tags are matched exactly: "Local" matches neither and goes on to the toggle.
                if (tag == mcp_server_tags.tags[0] && read_mcp_form<McpLocalConfig>(v, out))
                    return true;
                if (tag == mcp_server_tags.tags[1] && read_mcp_form<McpRemoteConfig>(v, out))
                    return true;
            }
        }
        // A remote entry without a url, such as {"type":"remote","enabled":false}, ends here as a
        // toggle and is later written as {"enabled":false}, without its type.
        return read_mcp_form<McpToggle>(v, out);
    }

}

bool json_read(json::TextReader& r, McpEntry& out)
{
    // Parsed whole first: a repeated member keeps its last value, as from a value.
    json::Value v;
    if (!r.read_value(v))
        return false;
    if (mcp_from_value(v, out))
        return true;
    return r.fail_here(json::no_variant_matched("McpEntry"));
}

bool json_read(json::ValueReader& r, json::Value const& v, McpEntry& out)
{
    if (mcp_from_value(v, out))
        return true;
    return r.fail(json::no_variant_matched("McpEntry"));
}

void json_write(McpEntry const& in, json::Value& out)
{
    std::visit(
        [&]<class F>(F const& form) {
            // A toggle has no tag, and its index, 2, lies past the two server tags.
            if constexpr (std::is_same_v<F, McpToggle>) {
                json_write(form, out);
            } else {
                // The variant index picks the tag, so the tags must stay in the order of
                // McpEntry's alternatives: 0 is local, 1 is remote.
                json::detail::write_with_tag(
                    mcp_server_tags.key, mcp_server_tags.tags[in.index()], form, out);
            }
        },
        static_cast<McpEntry::variant const&>(in));
}

BASE_JSON_REGISTER(McpEntry, "McpEntry")

}
