#pragma once

// The press outside a popover opened by a control, which the conversation's controls share.

#include <app/frame/frame.hpp>
#include <app/shell/root.hpp>

#include <string>

namespace views {

// A left press outside a popover closes it, unless it lands on the control `opener` that opened
// it: that control's own press closes it, where closing here first would have it open again.
ui::Div::MouseDownFn on_outside_of(RootRef self, std::string opener, Handler close);

}
