/*
 * Stateless successor lookups: modes follow the table's links, views a fixed switch.
 */
#include <app/core/cycles.hpp>
#include <app/model/permission_modes.hpp>

namespace model {

ModeStep next_permission_mode(std::optional<qvx_api::PermissionMode> mode)
{
    // An empty mode must skip the lookup, as dereferencing it is undefined.
    auto next = mode ? mode_row(*mode).next : qvx_api::PermissionMode::default_;
    return { next, mode_row(next).label };
}

settings::TranscriptView next_transcript_view(settings::TranscriptView view)
{
    using V = settings::TranscriptView;
    switch (view) {
    case V::normal:
        return V::thinking;
    case V::thinking:
        return V::verbose;
    case V::verbose:
        break;
    }
    // Also catches a value outside the three cases, restarting the cycle.
    return V::normal;
}

}
