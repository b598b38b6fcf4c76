#pragma once

// What the steps and cards share: a faded colour, the copy button that copies its text and shows
// a check mark while that text is the one last copied, and the two boxes an opened step draws its
// text in.

#include <app/conversation/steps.hpp>
#include <app/frame/frame.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace transcript {

// The colour with its alpha scaled (the scroll thumbs' 45 %, the code lines' 12 % tints).
inline ui::Hsla faded(ui::Hsla c, float factor)
{
    return c.a *= factor, c;
}

ui::Div copy_button(views::Frame&, std::string id, std::string text);

// Capped, scrolling monospace text with a copy button on hover; none for blank text.
std::optional<ui::AnyElement> output_area(
    views::Frame&, std::string const& name, std::string_view text, bool error);
// A path header over numbered, highlighted lines, added and removed lines tinted, at most 2,000 drawn.
ui::AnyElement code_box(views::Frame&, std::string const& key, std::string_view path,
    std::span<steps::CodeLine const> lines, std::string_view language);

}
