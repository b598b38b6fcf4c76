/*
 * Ties key strokes to the field's actions. A local table pairs each action with its strokes;
 * `bind_keys` flattens it to one spec per stroke and passes them to the keymap together, returning
 * the keymap's result to the caller.
 */
#include <app/widgets/text_field_keys.hpp>

#include <ui/app.hpp>
#include <ui/input/keymap.hpp>

#include <initializer_list>
#include <memory>
#include <string_view>

namespace text_field {

namespace {

    struct Row {
        // Refers to an array it does not own. That array lives as long as `rows` only because the
        // table is brace-initialised in place; a Row built in a temporary and kept elsewhere would
        // be left with dangling keys.
        std::initializer_list<std::string_view> keys;
        std::shared_ptr<ui::Action const> action;
    };

    // Gives the table's differing action types one common pointer type.
    template<typename A> std::shared_ptr<ui::Action const> a()
    {
        return std::make_shared<A>();
    }

}

std::expected<void, ui::Error> bind_keys(ui::App& cx)
{
    // Strokes in one row share a single action object, so "ctrl-y" and "ctrl-shift-z" lead to the
    // same Redo. A new stroke for an existing action belongs in its row.
    Row const rows[] = {
        { { "backspace" }, a<Backspace>() },
        { { "ctrl-backspace", "alt-backspace" }, a<DeleteWordLeft>() },
        { { "delete" }, a<Delete>() },
        { { "left" }, a<Left>() },
        { { "right" }, a<Right>() },
        { { "up" }, a<Up>() },
        { { "down" }, a<Down>() },
        { { "shift-left" }, a<SelectLeft>() },
        { { "shift-right" }, a<SelectRight>() },
        { { "shift-up" }, a<SelectUp>() },
        { { "shift-down" }, a<SelectDown>() },
        { { "alt-left", "ctrl-left" }, a<WordLeft>() },
        { { "alt-right", "ctrl-right" }, a<WordRight>() },
        { { "alt-shift-left", "ctrl-shift-left" }, a<SelectWordLeft>() },
        { { "alt-shift-right", "ctrl-shift-right" }, a<SelectWordRight>() },
        { { "home", "cmd-left" }, a<Home>() },
        { { "end", "cmd-right" }, a<End>() },
        { { "shift-home", "cmd-shift-left" }, a<SelectHome>() },
        { { "shift-end", "cmd-shift-right" }, a<SelectEnd>() },
        { { "cmd-up", "ctrl-home" }, a<DocStart>() },
        { { "cmd-down", "ctrl-end" }, a<DocEnd>() },
        { { "cmd-shift-up", "ctrl-shift-home" }, a<SelectDocStart>() },
        { { "cmd-shift-down", "ctrl-shift-end" }, a<SelectDocEnd>() },
        { { "cmd-backspace" }, a<DeleteToLineStart>() },
        { { "alt-delete", "ctrl-delete" }, a<DeleteWordRight>() },
        { { "cmd-z", "ctrl-z" }, a<Undo>() },
        { { "cmd-shift-z", "ctrl-shift-z", "ctrl-y" }, a<Redo>() },
        { { "cmd-a", "ctrl-a" }, a<SelectAll>() },
        { { "enter" }, a<Submit>() },
        { { "shift-enter" }, a<Newline>() },
        { { "escape" }, a<Cancel>() },
        { { "cmd-v", "ctrl-v" }, a<Paste>() },
        { { "cmd-c", "ctrl-c" }, a<Copy>() },
        { { "cmd-x", "ctrl-x" }, a<Cut>() },
    };
    std::vector<ui::KeyBindingSpec> specs;
    // Each key is copied into a string of the spec's own, while the action is shared by pointer.
    for (auto const& r : rows)
        for (auto k : r.keys)
            specs.push_back({ std::string(k), r.action, "TextField" });
    return cx.keymap().bind_keys(specs);
}

}
