#pragma once

// The field's 34 actions, registered by name at program load, and its 55 default bindings in
// the key context "TextField".

#include <ui/error.hpp>
#include <ui/input/action.hpp>

#include <expected>

namespace ui {
class App;
}

namespace text_field {

// The table keeps its own rows.
// clang-format off
#define TEXT_FIELD_ACTIONS(X)                                                                      \
    X(Backspace) X(DeleteWordLeft) X(Delete) X(Left) X(Right) X(Up) X(Down) X(SelectLeft)          \
    X(SelectRight) X(SelectUp) X(SelectDown) X(WordLeft) X(WordRight) X(SelectWordLeft)            \
    X(SelectWordRight) X(Home) X(End) X(SelectHome) X(SelectEnd) X(DocStart) X(DocEnd)             \
    X(SelectDocStart) X(SelectDocEnd) X(DeleteToLineStart) X(DeleteWordRight) X(Undo) X(Redo)      \
    X(SelectAll) X(Submit) X(Newline) X(Cancel) X(Paste) X(Copy) X(Cut)
// clang-format on

#define TEXT_FIELD_DECLARE_ACTION(Name) UI_ACTION(text_field, Name);
TEXT_FIELD_ACTIONS(TEXT_FIELD_DECLARE_ACTION)
#undef TEXT_FIELD_DECLARE_ACTION

// Registers the 55 bindings in one call; the application calls it once, after its own.
std::expected<void, ui::Error> bind_keys(ui::App& cx);

}
