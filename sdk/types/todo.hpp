/*
 * Plain structs that the JSON code fills by key and writes back. An optional member stays unset
 * when its key is absent or null and is then left out of the output; the others must be in the
 * text.
 */
#pragma once

// A session's todo items and the work items that agents share.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace velquin::types {

// "status" and "priority" are the engine's own words, kept as they come.
struct Todo {
    std::string content;
    std::optional<std::string> active_form;
    std::string status;
    std::string priority;
    std::string id;
    std::optional<std::vector<std::string>> blocks;
    std::optional<std::vector<std::string>> blocked_by;
};
BASE_JSON_DECLARE(Todo);

struct WorkitemStatusTraits {
    enum class Known { pending, in_progress, completed, cancelled };
    static constexpr std::string_view name = "WorkitemStatus";
    // Same order as Known, since position is what links a word to its value.
    static constexpr std::array<std::string_view, 4> spellings { "pending", "in_progress", "completed",
        "cancelled" };
};
using WorkitemStatus = base::json::OpenEnum<WorkitemStatusTraits>;

struct Workitem {
    std::string id;
    std::string subject;
    std::string description;
    std::optional<std::string> active_form;
    // An unlisted word such as "blocked" is kept, not refused.
    WorkitemStatus status;
    std::optional<std::string> owner;
    std::vector<std::string> blocks;
    std::vector<std::string> blocked_by;
    // Holds any JSON values, with the keys in the order given. An empty map is written back as {},
    // while null counts as unset.
    std::optional<base::json::OrderedMap<base::json::Value>> metadata;
    // A double, so 1 is written back as 1.0.
    double created = 0;
    double updated = 0;
};
BASE_JSON_DECLARE(Workitem);

}
