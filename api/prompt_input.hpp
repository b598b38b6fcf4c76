#pragma once

// What a prompt carries besides its text: the model to answer with, attached files,
// and per-prompt tool switches and system text.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvx_api {

struct ModelRef {
    std::string provider_id;
    std::string model_id;

    // "provider/model": split at the first "/" (the model id may hold more); either
    // side empty, or no "/", gives nothing. Nothing is trimmed.
    static std::optional<ModelRef> parse(std::string_view);
    bool operator==(ModelRef const&) const = default;
};
BASE_JSON_DECLARE(ModelRef);

// Sent as the engine's file part input (its name always, empty or not).
struct FileAttachment {
    std::string mime;
    std::string filename;
    std::string url;
    bool operator==(FileAttachment const&) const = default;
};

struct PromptExtras {
    // Tools switched on or off for this prompt, in order; empty means no change.
    std::vector<std::pair<std::string, bool>> tools;
    std::optional<std::string> system;
};

// The prompt body's "tools" object: one member per tool in first-seen order, each
// with the last flag given for it; nothing when the list is empty.
std::optional<base::json::Object> tools_object(PromptExtras const&);

}
