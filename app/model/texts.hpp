#pragma once

// The texts of tool calls and permission requests: a verb and a target for a step, a
// question and its detail for a permission card.

#include <api/permission.hpp>

#include <base/json/value.hpp>

#include <string>
#include <string_view>

namespace model {

std::string tool_verb(std::string_view tool);
std::string tool_target(std::string_view tool, base::json::Value const& input, std::string_view fallback,
    std::string_view folder);
std::string host_of(std::string_view url);
std::string browser_detail(qvx_api::PermissionRequest const&);

struct PermissionText {
    std::string question; // one line
    std::string detail; // may hold several lines, may be empty
    bool operator==(PermissionText const&) const = default;
};
PermissionText permission_text(qvx_api::PermissionRequest const&, std::string_view folder);

}
