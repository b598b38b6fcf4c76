/*
 * Holds the JSON tables for file parts, their sources, text spans, ranges and times. Most records
 * are read and written by a table alone, and a source is chosen by its "type". `FilePart` has its
 * own functions, which share one table for both ways of reading and for writing, and add the tag
 * only when writing.
 */
#include <sdk/types/part_file.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// Offsets are 64-bit integers, so 8.0 is refused here, while the `Range` positions further down
// are doubles and write 3 as 3.0.
BASE_JSON_RECORD(FilePartSourceText, "FilePartSourceText",
    json::key("value", &FilePartSourceText::value, json::required),
    json::key("start", &FilePartSourceText::start, json::required),
    json::key("end", &FilePartSourceText::end, json::required))

BASE_JSON_RECORD(AgentPartSource, "AgentPartSource",
    json::key("value", &AgentPartSource::value, json::required),
    json::key("start", &AgentPartSource::start, json::required),
    json::key("end", &AgentPartSource::end, json::required))

BASE_JSON_RECORD(RangeStart, "RangeStart", json::key("line", &RangeStart::line, json::required),
    json::key("character", &RangeStart::character, json::required))

BASE_JSON_RECORD(Range, "Range", json::key("start", &Range::start, json::required),
    json::key("end", &Range::end, json::required))

BASE_JSON_RECORD(FileSource, "FileSource", json::key("text", &FileSource::text, json::required),
    json::key("path", &FileSource::path, json::required))

BASE_JSON_RECORD(SymbolSource, "SymbolSource", json::key("text", &SymbolSource::text, json::required),
    json::key("path", &SymbolSource::path, json::required),
    json::key("range", &SymbolSource::range, json::required),
    json::key("name", &SymbolSource::name, json::required),
    json::key("kind", &SymbolSource::kind, json::required))

BASE_JSON_RECORD(ResourceSource, "ResourceSource", json::key("text", &ResourceSource::text, json::required),
    json::key("clientName", &ResourceSource::client_name, json::required),
    json::key("uri", &ResourceSource::uri, json::required))

BASE_JSON_TAGGED(FilePartSource, "FilePartSource", "type", json::tag<FileSource>("file"),
    json::tag<SymbolSource>("symbol"), json::tag<ResourceSource>("resource"))

BASE_JSON_RECORD(TextPartTime, "TextPartTime", json::key("start", &TextPartTime::start, json::required),
    json::key("end", &TextPartTime::end, json::optional))

BASE_JSON_RECORD(
    UserMessageTime, "UserMessageTime", json::key("created", &UserMessageTime::created, json::required))

// The file part reads by its table (its `type` is not looked at) but writes its tag
// itself, so an attachment is the same object as the file variant of a part.
namespace {
    // One table for the three functions below, so the keys read and the keys written cannot drift
    // apart. Its order is the order written.
    constexpr auto file_part_table = json::record<FilePart>(json::key("id", &FilePart::id, json::required),
        json::key("sessionID", &FilePart::session_id, json::required),
        json::key("messageID", &FilePart::message_id, json::required),
        json::key("mime", &FilePart::mime, json::required),
        json::key("filename", &FilePart::filename, json::optional),
        json::key("url", &FilePart::url, json::required),
        json::key("source", &FilePart::source, json::optional));
}

// Reads straight from JSON text.
bool json_read(json::TextReader& r, FilePart& out)
{
    // The name ends up in errors, as in "expected struct FilePart".
    return json::detail::read_record(r, file_part_table, out, "FilePart");
}

// Reads from a value that is already parsed.
bool json_read(json::ValueReader& r, json::Value const& v, FilePart& out)
{
    // Same table and name as the text read, so both accept the same keys.
    return json::detail::read_record(r, v, file_part_table, out, "FilePart");
}

// Puts the tag in first and then lets the table fill in the rest.
void json_write(FilePart const& in, json::Value& out)
{
    auto& object = out.emplace_object();
    // Must come before the members, since the object keeps the order in which keys are added.
    object.emplace("type", "file");
    // Walks the keys in table order; an empty `filename` or `source` leaves no key behind.
    file_part_table.each([&](auto const& k) { json::detail::write_member(k, in, object); });
}

// Needed on its own because `FilePart` does not go through `BASE_JSON_RECORD`.
BASE_JSON_REGISTER(FilePart, "FilePart")

}
