/*
 * Ties the slash command records to their JSON keys and supplies their readers and writers.
 * Command is covered by its key table alone. CommandPartInput has hand-written functions around
 * the same kind of table, because its output needs a constant "type" that no member holds.
 */
#include <sdk/types/command.hpp>

#include <base/json/record.hpp>

namespace velquin::types {

namespace json = base::json;

// Written keys follow this order, whatever the input's order was. Only "name" and "hints" must be
// present, though "hints" may be an empty list.
BASE_JSON_RECORD(Command, "Command", json::key("name", &Command::name, json::required),
    json::key("description", &Command::description, json::optional),
    json::key("agent", &Command::agent, json::optional), json::key("model", &Command::model, json::optional),
    json::key("mcp", &Command::mcp, json::optional), json::key("skill", &Command::skill, json::optional),
    json::key("plugin", &Command::plugin, json::optional),
    json::key("allowedTools", &Command::allowed_tools, json::optional),
    json::key("argumentHint", &Command::argument_hint, json::optional),
    json::key("aliases", &Command::aliases, json::optional),
    json::key("subtask", &Command::subtask, json::optional),
    json::key("hints", &Command::hints, json::required),
    json::key("template", &Command::template_, json::optional))

}

namespace velquin::types {

namespace {

    // Both readers and the writer share this table, so a key added here reaches all three.
    constexpr auto command_part_input_table
        = json::record<CommandPartInput>(json::key("id", &CommandPartInput::id, json::optional),
            json::key("mime", &CommandPartInput::mime, json::required),
            json::key("filename", &CommandPartInput::filename, json::optional),
            json::key("url", &CommandPartInput::url, json::required),
            json::key("source", &CommandPartInput::source, json::optional));

}

// "type" is no field: it is skipped when read and always written first.
bool json_read(json::TextReader& r, CommandPartInput& out)
{
    return json::detail::read_record(r, command_part_input_table, out, "CommandPartInput");
}

bool json_read(json::ValueReader& r, json::Value const& v, CommandPartInput& out)
{
    return json::detail::read_record(r, v, command_part_input_table, out, "CommandPartInput");
}

void json_write(CommandPartInput const& in, json::Value& out)
{
    // The fields go into a value of their own first, so that "type" can be put into the result
    // ahead of them. The table has no "type" key, so the copied entries cannot clash with the tag.
    json::Value body;
    json::detail::write_record(command_part_input_table, in, body);
    auto& object = out.emplace_object();
    object.emplace("type", "file");
    for (auto const& e : body.get_object())
        object.emplace(e.key(), e.value());
}

BASE_JSON_REGISTER(CommandPartInput, "CommandPartInput")

}
