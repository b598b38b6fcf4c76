#pragma once

// The two cycles the keyboard steps through: permission modes (shift-tab) and
// transcript views (ctrl-o).

#include <api/permission_mode.hpp>
#include <api/view_state.hpp>

#include <optional>
#include <string_view>

namespace model {

struct ModeStep {
    qvx_api::PermissionMode next;
    std::string_view label; // shown as "Permission mode: {label}"
};

// The mode's `next` in the mode table; an unknown mode goes to default.
ModeStep next_permission_mode(std::optional<qvx_api::PermissionMode>);

// normal, thinking, verbose, normal.
settings::TranscriptView next_transcript_view(settings::TranscriptView);

}
