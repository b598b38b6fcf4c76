#pragma once

// A record of one text: the clipboard, the terminal's screen, a plan.

#include <string>

namespace model {

struct Text {
    std::string text;
    bool operator==(Text const&) const = default;
};
using TerminalState = Text;

}
