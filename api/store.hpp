#pragma once

// A direct reader of the engine's on-disk message storage, for a fast first paint
// before the engine answers. Read only; any doubt gives nothing, and the caller waits
// for the engine instead. Below the storage folder:
//
//     message/<session id>/*.json   one message's info object each, with its "id"
//     part/<message id>/*.json      one part object each, with its "id"

#include <sdk/types/message.hpp>

#include <base/json/value.hpp>

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace qvx_api::store {

// base/components.../velquin with a base; else $variable/velquin when it is set and
// not empty; else $HOME (or $USERPROFILE)/components.../velquin; else nothing.
std::optional<std::filesystem::path> engine_dir(std::optional<std::filesystem::path> const& base,
    char const* variable, std::initializer_list<std::string_view> components);

// The folder's entries named "<something>.json", in byte order; nothing when the
// folder cannot be listed.
std::optional<std::vector<std::filesystem::path>> json_files(std::filesystem::path const& folder);

// Every file as a JSON object with a string "id", sorted by id (stably); nothing as
// soon as one file cannot be read, is no JSON object, or has no string id.
std::optional<std::vector<base::json::Object>> read_json(std::vector<std::filesystem::path> const& files);

struct LocalMessages {
    // Read into the SDK's records as the engine's message list is: what they cannot read is kept whole.
    std::vector<velquin::types::MessageWithParts> messages;
    bool older_left_out = false;
};

// The session's messages with their parts, all or nothing. With `last`, only the last
// that many message files (in name order) are read.
std::optional<LocalMessages> local_messages(
    std::filesystem::path const& storage, std::string_view session_id, std::optional<std::size_t> last);

// Ids that name folders: ASCII letters, digits, "-" and "_", not empty.
bool is_plain_id(std::string_view);

}
