/*
 * Reads and writes hook entries, choosing one of four record forms by the "type" key. Text and
 * parsed values both end in hook_from_value, which keeps anything it cannot read as a raw value,
 * so one odd hook does not fail the configuration around it. The forms, their tags and the
 * variant's alternatives share one order, and both reading and writing depend on it.
 */
#include <sdk/types/config_hooks.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// Unlike the other forms, this record holds "type" itself, as an optional field, because a command
// hook may leave it out. The required command is what turns away an object such as {"x":1}, which
// then stays raw.
BASE_JSON_RECORD(ConfigHooksValueItemHookCommand, "ConfigHooksValueItemHookCommand",
    json::key("type", &ConfigHooksValueItemHookCommand::type, json::optional),
    json::key("command", &ConfigHooksValueItemHookCommand::command, json::required),
    json::key("timeout", &ConfigHooksValueItemHookCommand::timeout, json::optional))

BASE_JSON_RECORD(ConfigHooksValueItemHookPrompt, "ConfigHooksValueItemHookPrompt",
    json::key("prompt", &ConfigHooksValueItemHookPrompt::prompt, json::optional),
    json::key("model", &ConfigHooksValueItemHookPrompt::model, json::optional),
    json::key("timeout", &ConfigHooksValueItemHookPrompt::timeout, json::optional))

BASE_JSON_RECORD(ConfigHooksValueItemHookAgent, "ConfigHooksValueItemHookAgent",
    json::key("prompt", &ConfigHooksValueItemHookAgent::prompt, json::optional),
    json::key("agent", &ConfigHooksValueItemHookAgent::agent, json::optional),
    json::key("model", &ConfigHooksValueItemHookAgent::model, json::optional),
    json::key("maxTurns", &ConfigHooksValueItemHookAgent::max_turns, json::optional),
    json::key("timeout", &ConfigHooksValueItemHookAgent::timeout, json::optional))

BASE_JSON_ENUM(ConfigHooksValueItemHookHttpMethod)

BASE_JSON_RECORD(ConfigHooksValueItemHookHttp, "ConfigHooksValueItemHookHttp",
    json::key("url", &ConfigHooksValueItemHookHttp::url, json::required),
    json::key("method", &ConfigHooksValueItemHookHttp::method, json::optional),
    json::key("headers", &ConfigHooksValueItemHookHttp::headers, json::optional),
    json::key("timeout", &ConfigHooksValueItemHookHttp::timeout, json::optional))

namespace {

    using Hook = ConfigHooksValueItemHook;

    // The raw value, last, keeps whatever no form reads.
    constexpr auto hook_tags = json::tags<Hook>("type", json::tag<ConfigHooksValueItemHookCommand>("command"),
        json::tag<ConfigHooksValueItemHookPrompt>("prompt"),
        json::tag<ConfigHooksValueItemHookAgent>("agent"), json::tag<ConfigHooksValueItemHookHttp>("http"));

    template<std::size_t I> bool read_hook_form(json::Value const& v, Hook& out)
    {
        // A reader of its own takes the form's error, so a failed attempt leaves no trace in the
        // caller's reader.
        json::ValueReader r;
        // The form is filled aside and moved in only on success; a failure halfway leaves out as
        // it was.
        std::variant_alternative_t<I, Hook::variant> form {};
        if (!json_read(r, v, form))
            return false;
        out = std::move(form);
        return true;
    }

    // The value was parsed whole first, so a repeated key has kept its last value and no
    // form meets a duplicate. Whatever no form reads stays raw; a form's error is dropped.
    void hook_from_value(json::Value const& v, Hook& out)
    {
        bool read = false;
        // A list has no key to choose by, so only the command form is tried: ["command","ls"] sets
        // type and command by position.
        if (v.is_array()) {
            read = read_hook_form<0>(v, out);
        } else if (v.is_object()) {
            auto const* type = v.get_object().if_contains("type");
            // No usable tag means the command form. {"type":null,"command":"ls"} reads as a
            // command with no type and is written as {"command":"ls"}.
            if (!type || !type->is_string()) {
                read = read_hook_form<0>(v, out);
            } else {
                std::string_view tag = type->get_string();
                // An unknown tag such as "other" matches no branch and leaves read false.
                if (tag == hook_tags.tags[0])
                    read = read_hook_form<0>(v, out);
                else if (tag == hook_tags.tags[1])
                    read = read_hook_form<1>(v, out);
                else if (tag == hook_tags.tags[2])
                    read = read_hook_form<2>(v, out);
                else if (tag == hook_tags.tags[3])
                    read = read_hook_form<3>(v, out);
            }
        }
        // Also reached by a known tag with a broken body: {"type":"http"} lacks the required url,
        // so the object is kept whole and written back unchanged.
        if (!read)
            out = v;
    }

}

// Fails only when the text yields no value; the shape of a hook is never an error.
bool json_read(json::TextReader& r, Hook& out)
{
    json::Value v;
    if (!r.read_value(v))
        return false;
    hook_from_value(v, out);
    return true;
}

// The reader is unused because there is no error to report: even a bare 5 succeeds and stays raw.
bool json_read(json::ValueReader&, json::Value const& v, Hook& out)
{
    hook_from_value(v, out);
    return true;
}

void json_write(Hook const& in, json::Value& out)
{
    std::visit(
        [&]<class F>(F const& form) {
            // The raw value goes first and as it is. It has no entry in hook_tags, so it must not
            // reach the lookup by index below.
            if constexpr (std::is_same_v<F, json::Value>) {
                out = form;
            } else if constexpr (std::is_same_v<F, ConfigHooksValueItemHookCommand>) {
                // The command form's "type" is a field of its own, written only when set.
                json_write(form, out);
            } else {
                // These forms have no "type" field, so the tag is added from the alternative's
                // index: a prompt hook gets "type":"prompt". Without it the object would be read
                // back as a command.
                json::detail::write_with_tag(hook_tags.key, hook_tags.tags[in.index()], form, out);
            }
        },
        static_cast<Hook::variant const&>(in));
}

BASE_JSON_REGISTER(ConfigHooksValueItemHook, "ConfigHooksValueItemHook")

BASE_JSON_RECORD(ConfigHooksValueItem, "ConfigHooksValueItem",
    json::key("matcher", &ConfigHooksValueItem::matcher, json::optional),
    json::key("hooks", &ConfigHooksValueItem::hooks, json::required))

}
