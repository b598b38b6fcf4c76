#pragma once

// How a command run from a control, a key, the palette or the socket tells the user it was
// refused: not at all, or as the toast, after a lead ("Could not undo: ") when one is given.

#include <cstdint>
#include <string>
#include <utility>

struct Feedback {
    enum class Kind : std::uint8_t { silent, toast };
    Kind kind = Kind::silent;
    std::string lead;

    static Feedback silent() { return {}; }
    static Feedback toast(std::string lead = {}) { return { Kind::toast, std::move(lead) }; }
};
