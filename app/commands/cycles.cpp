/*
 * Picks the successor of a permission mode or transcript view in a fixed ring; nothing is stored,
 * so the caller supplies the current value each time.
 */
#include <app/commands/cycles.hpp>

namespace model {

ModeStep next_permission_mode(std::optional<qvx_api::PermissionMode> mode)
{
    using M = qvx_api::PermissionMode;
    // A missing mode counts as dont_ask, which no step leads to; both continue at default_, as
    // does auto_ at the end of the ring.
    switch (mode ? mode->kind() : M::dont_ask) {
    case M::default_:
        return { M::accept_edits, "Accept edits" };
    case M::accept_edits:
        return { M::plan, "Plan" };
    case M::plan:
        return { M::bypass_permissions, "Bypass permissions" };
    case M::bypass_permissions:
        return { M::auto_, "Auto" };
    case M::auto_:
    case M::dont_ask:
        break;
    }
    return { M::default_, "Manual" };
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
    return V::normal;
}

}
