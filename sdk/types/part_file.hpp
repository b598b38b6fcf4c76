#pragma once

// The pieces of message parts that several records share: the file part and where its
// content came from, text spans, ranges, and the two time records.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace velquin::types {

// Free-form data from the engine: any values, in the order they came.
using JsonMap = base::json::OrderedMap<base::json::Value>;

// A text with the span it covers. `FilePartSourceText` and `AgentPartSource` are two
// names of one shape.
struct FilePartSourceText {
    std::string value;
    std::int64_t start = 0;
    std::int64_t end = 0;
};
BASE_JSON_DECLARE(FilePartSourceText);

struct AgentPartSource {
    std::string value;
    std::int64_t start = 0;
    std::int64_t end = 0;
};
BASE_JSON_DECLARE(AgentPartSource);

struct RangeStart {
    double line = 0;
    double character = 0;
};
BASE_JSON_DECLARE(RangeStart);

struct Range {
    RangeStart start;
    RangeStart end;
};
BASE_JSON_DECLARE(Range);

struct FileSource {
    FilePartSourceText text;
    std::string path;
};
BASE_JSON_DECLARE(FileSource);

struct SymbolSource {
    FilePartSourceText text;
    std::string path;
    Range range;
    std::string name;
    std::int64_t kind = 0;
};
BASE_JSON_DECLARE(SymbolSource);

struct ResourceSource {
    FilePartSourceText text;
    std::string client_name;
    std::string uri;
};
BASE_JSON_DECLARE(ResourceSource);

struct FilePartSource : std::variant<FileSource, SymbolSource, ResourceSource, base::json::Unknown> {
    using variant::variant;
};
BASE_JSON_DECLARE(FilePartSource);

// Always written with "type": "file" first, also on its own as a tool attachment.
struct FilePart {
    std::string id;
    std::string session_id;
    std::string message_id;
    std::string mime;
    std::optional<std::string> filename;
    std::string url;
    std::optional<FilePartSource> source;
};
BASE_JSON_DECLARE(FilePart);

struct TextPartTime {
    double start = 0;
    std::optional<double> end;
};
BASE_JSON_DECLARE(TextPartTime);

// Also the time of the retry and tombstone parts; errors name it by this name there too.
struct UserMessageTime {
    double created = 0;
};
BASE_JSON_DECLARE(UserMessageTime);

}
