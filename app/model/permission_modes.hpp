#pragma once

// The permission modes as the window shows them: one row per mode with its label, what it does
// and the mode shift-tab steps to. The wire spelling is the API's (`PermissionMode::spelling`).

#include <api/permission_mode.hpp>

#include <span>
#include <string_view>

namespace model {

struct ModeRow {
    qvx_api::PermissionMode mode;
    std::string_view label; // the pill's text, "Permission mode: {label}"
    std::string_view description; // the mode menu's second line
    qvx_api::PermissionMode next; // where shift-tab goes
};

ModeRow const& mode_row(qvx_api::PermissionMode);

// The mode menu's five modes in order, which is also the order shift-tab steps through them
// (don't ask is not offered).
std::span<qvx_api::PermissionMode const> menu_modes();

}
