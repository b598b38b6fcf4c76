/*
 * Describes the four prompt input records and joins them in PartInput, which picks a record by the
 * text under type. The record tables have no type entry: the tag belongs to the union, which
 * writes it first and then the record's fields in table order. Input that fits no tagged record is
 * held as Unknown and written back as given.
 */
#include <sdk/types/prompt.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// In each of these records id is optional and comes first, so a set id is written straight after
// the tag and before the required fields.
BASE_JSON_RECORD(TextPartInput, "TextPartInput", json::key("id", &TextPartInput::id, json::optional),
    json::key("text", &TextPartInput::text, json::required),
    json::key("synthetic", &TextPartInput::synthetic, json::optional),
    json::key("ignored", &TextPartInput::ignored, json::optional),
    json::key("time", &TextPartInput::time, json::optional),
    json::key("metadata", &TextPartInput::metadata, json::optional))

BASE_JSON_RECORD(FilePartInput, "FilePartInput", json::key("id", &FilePartInput::id, json::optional),
    json::key("mime", &FilePartInput::mime, json::required),
    json::key("filename", &FilePartInput::filename, json::optional),
    json::key("url", &FilePartInput::url, json::required),
    json::key("source", &FilePartInput::source, json::optional))

BASE_JSON_RECORD(AgentPartInput, "AgentPartInput", json::key("id", &AgentPartInput::id, json::optional),
    json::key("name", &AgentPartInput::name, json::required),
    json::key("source", &AgentPartInput::source, json::optional))

BASE_JSON_RECORD(SubtaskPartInput, "SubtaskPartInput", json::key("id", &SubtaskPartInput::id, json::optional),
    json::key("prompt", &SubtaskPartInput::prompt, json::required),
    json::key("description", &SubtaskPartInput::description, json::required),
    json::key("agent", &SubtaskPartInput::agent, json::required),
    json::key("command", &SubtaskPartInput::command, json::optional))

BASE_JSON_TAGGED(PartInput, "PartInput", "type", json::tag<TextPartInput>("text"),
    json::tag<FilePartInput>("file"), json::tag<AgentPartInput>("agent"),
    json::tag<SubtaskPartInput>("subtask"))

}
