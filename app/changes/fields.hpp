#pragma once

// The inline fields of the changes pane (review comment, commit message): a single-line text
// field whose events reach the root through the window, never from inside a frame.

#include <app/core/editing.hpp>
#include <app/core/services.hpp>

#include <app/widgets/text_field.hpp>

#include <functional>
#include <string>

namespace changes {

using FieldEvents = std::function<void(Services&, text_field::TextFieldEvent const&, ui::Window&, RootCx&)>;

Editing single_line_field(std::string placeholder, FieldEvents on_event, Services&, RootCx&);

}
