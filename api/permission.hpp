#pragma once

// One pending permission request: the agent asks before it acts, and waits for the
// user's answer by the request's id.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qvx_api {

struct PermissionRequest {
    std::string id;
    std::string session_id;
    std::string permission;
    std::vector<std::string> patterns;
    // Carried as received, in arrival order; never looked into here.
    base::json::OrderedMap<base::json::Value> metadata;
    std::vector<std::string> always;
    std::optional<base::json::Value> tool;
    bool operator==(PermissionRequest const&) const = default;
};
BASE_JSON_DECLARE(PermissionRequest);

}
