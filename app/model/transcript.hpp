#pragma once

// The transcript's records (messages, their parts, and the pictures they carry) and their
// readers: a loaded message list and a streamed part both make their parts from the SDK's typed
// records, through one `part`.

#include <base/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velquin::types {
struct Part;
struct MessageWithParts;
}

namespace model {

enum class PictureFormat : std::uint8_t { png, jpeg, webp, gif, svg, bmp, tiff };

// Matches the media type exactly, ASCII letters in any case; parameters match nothing.
std::optional<PictureFormat> image_format(std::string_view mime);

// The bytes of a "data:...;base64," URL, decoded strictly; nothing otherwise.
std::optional<std::vector<std::uint8_t>> data_url_bytes(std::string_view url);

// An encoded picture in memory. Its id is unique in the process and keys the decoded
// picture in the cache, so a record shared by several owners is decoded once.
struct ToolImage {
    std::string mime;
    std::vector<std::uint8_t> bytes;
    std::uint64_t id = 0;
    // A picture left on disk holds no bytes: its file is read each time it is drawn at a new size;
    // `file_identity` names its bytes to the picture layer.
    std::optional<std::filesystem::path> file;
    std::uint64_t file_identity = 0;

    static std::shared_ptr<ToolImage const> from_bytes(
        std::string_view mime, std::vector<std::uint8_t> bytes);
    static std::shared_ptr<ToolImage const> from_file(
        std::string_view mime, std::filesystem::path file, std::uint64_t identity);
};

// What is known of a file without opening it.
struct FileLook {
    std::optional<std::uint64_t> size;
    std::optional<std::filesystem::path> path; // on this machine
    std::shared_ptr<ToolImage const> picture; // null: none
    // The picture's size when given with it; else the code that shows it reads it from the bytes.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions;

    static FileLook of(std::string_view mime, std::string_view url);
    static FileLook of_bytes(std::string_view mime, std::vector<std::uint8_t> bytes);
};

struct TextPart {
    std::string text;
};

struct ReasoningPart {
    std::optional<double> start;
    std::optional<double> end;
    std::string text;
};

struct ToolPart {
    std::optional<double> start;
    std::string tool;
    std::string status;
    std::string title;
    std::string output;
    std::vector<std::shared_ptr<ToolImage const>> pictures;
    base::json::Value input;
    base::json::Value metadata;
};

struct FilePart {
    FileLook look;
    std::string mime;
    std::string filename;
    std::string url;
};

// A part type the transcript does not interpret, by the engine's type name.
struct OtherPart {
    std::string kind;
};

struct Part : std::variant<TextPart, ReasoningPart, ToolPart, FilePart, OtherPart> {
    using variant::variant;

    template<class T> T* as() { return std::get_if<T>(this); }
    template<class T> T const* as() const { return std::get_if<T>(this); }
    // The text of a text or reasoning part, else nothing.
    std::string const* text() const;

    // One plain line of the part, for the split view and for searching.
    std::string display() const;
    // The heading of a reasoning block; `live` when it may still go on.
    std::string thinking_label(bool live) const;
};

struct Message {
    std::string id;
    std::string role;
    std::vector<Part> parts;
    std::vector<std::string> part_ids; // parallel to parts
    double created = 0; // ms since 1970
};

// One message per element of a loaded list, in order, each part made by `part`. A message whose
// info the SDK's records could not read keeps what its JSON names of its id, role and time.
std::vector<Message> messages_of(std::span<velquin::types::MessageWithParts const>);
// The part, or nothing when the transcript does not keep it. A part the SDK's records could not
// read keeps only the kind it names (an empty text or reasoning, an `OtherPart` of any other
// kind), a call whose state they could not read only that status: nothing is read from the JSON
// they kept.
std::optional<Part> part(velquin::types::Part const&);

// Whether a part of this tool call is a shell command, as the rewind bar counts them;
// a "call_tool" call is judged by the call it wraps.
bool is_shell_call(ToolPart const&);

}
