#pragma once

// The automation socket's way to the UI thread in the running application: requests go
// as messages with a reply channel, the snapshot and the element list are the ones the
// root shares.

#include <app/automation/ui_link.hpp>
#include <app/core/msg.hpp>
#include <app/core/shared.hpp>

#include <memory>

namespace automation {

std::shared_ptr<UiLink> link(MsgTx tx, SharedSnapshot snapshot, SharedElements elements);

}
