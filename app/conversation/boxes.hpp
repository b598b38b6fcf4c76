#pragma once

// What the steps and cards share: a faded colour, and the copy button that copies its text and
// shows a check mark while that text is the one last copied.

#include <app/frame/frame.hpp>

#include <string>

namespace transcript {

// The colour with its alpha scaled (the scroll thumbs' 45 %, the code lines' 12 % tints).
inline ui::Hsla faded(ui::Hsla c, float factor)
{
    return c.a *= factor, c;
}

ui::Div copy_button(views::Frame&, std::string id, std::string text);

}
