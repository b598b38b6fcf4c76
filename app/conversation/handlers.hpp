#pragma once

// The markdown callbacks of the conversation's texts: file links open in the file pane, other
// links where the link rules send them, and a code block's copy button copies it.

#include <app/core/services.hpp>

#include <memory>
#include <string>

namespace markdown {
struct Handlers;
}

namespace conversation {

// A text of its own (a thinking block, a report): its code blocks are found again in it.
std::shared_ptr<markdown::Handlers const> text_handlers(RootLink, std::string text);
// The transcript's messages: a code block is copied through the command language.
std::shared_ptr<markdown::Handlers const> message_handlers(RootLink);
// The plan: its code blocks are found in the plan as it is when the button is pressed.
std::shared_ptr<markdown::Handlers const> plan_handlers(RootLink);

}
