#pragma once

// The changes pane (changed files, their rows, review comments, the git box) and the file pane,
// drawn anew each frame from the view model and the root's few fields of them.

#include <app/core/root.hpp>

#include <app/widgets/theme.hpp>

#include <ui/div.hpp>

#include <functional>
#include <string>

namespace changes {

// Registers a control with the window's element list (id, role, label), without a focus handle, so
// that the automation socket lists it but it takes no place in the tab order.
ui::Div registered(
    Root&, theme::Theme const&, ui::Div control, std::string id, std::string_view role, std::string label);

// A side pane's column, at the width the user dragged it to (or its own default), with its left
// border, colours and font; and the 36-pixel row at its top, over a rule.
ui::Div side_pane(Root const&, theme::Theme const&, std::string const& name, float default_width);
ui::Div pane_header(theme::Theme const&, ui::Length gap, ui::Length padding);

ui::AnyElement diff_pane(Root&, ui::Window&, RootCx&);
// One row of a changed file (a hunk header or a numbered line with its comments and draft).
ui::AnyElement diff_row(Root&, std::size_t file_index, std::size_t row, diff::DiffFile const&, float gutter,
    theme::Theme const&, ui::Window&, RootCx&);
// "N more lines not shown" when the file has rows past those shown.
std::optional<ui::AnyElement> more_rows(diff::DiffFile const&, theme::Theme const&);
std::size_t rows_shown(diff::DiffFile const&);
// Absent until the commit-message field exists.
std::optional<ui::AnyElement> git_box(Root&, theme::Theme const&, ui::Window&, RootCx&);
ui::AnyElement file_pane(Root&, ui::Window&, RootCx&);

// Texts the panes compute, kept apart so that they are tested without drawing.
std::string counted(std::uint64_t n, std::string_view noun); // "1 file", "2 files", "0 comments"
std::pair<std::string, std::string> name_and_folder(std::string_view path);
float gutter_width(diff::DiffFile const&);
std::string push_label(Root const&);
bool push_enabled(Root const&);
bool commit_enabled(Root const&, std::string_view message);
std::string status_label(Root const&);

// The window's theme, or the default light one before the window has set it.
inline theme::Theme const& theme_of(ui::App& app)
{
    if (app.has_global<theme::Theme>())
        return app.global<theme::Theme>();
    static theme::Theme const fallback
        = theme::Theme::resolve(settings::ThemeMode::light, 15, ui::Appearance::Light);
    return fallback;
}

// A button listed with the window's controls under its id, for the keyboard and automation.
inline ui::Div listed(Root& r, theme::Theme const& t, ui::Div control, std::string id, std::string label)
{
    return std::move(
        control.child(r.a11y.probe(std::move(id), "button", std::move(label), std::nullopt, t.accent)));
}

// A click handler that reaches the root through its weak handle.
template<class F> ui::Div::ClickFn on_root(RootCx& cx, F fn)
{
    return [weak = cx.weak_entity(), fn = std::move(fn)](ui::ClickEvent const&, ui::Window& w, ui::App& a) {
        (void)weak.update(a, [&](Root& r, RootCx& c) { fn(r, w, c); });
    };
}

}
