#pragma once

// The handlers the conversation's controls share beyond the plain command: a command whose
// refusal the user is told of, and the press outside a pill's popover.

#include <app/views/view.hpp>

#include <string>

namespace views {

// Runs the command as every control does; when it answers with an error text, shows that text as
// the toast, after `lead` ("Could not undo: ") when one is given.
Handler command_or_toast(model::Command, std::string lead = {});

// A left press outside a popover closes it, unless it lands on the control `opener` that opened
// it: that control's own press closes it, where closing here first would have it open again.
ui::Div::MouseDownFn on_outside_of(RootRef self, std::string opener, Handler close);

}
