#pragma once

// The one transcript load in flight, the conversation's.

#include <optional>
#include <string>
#include <string_view>

namespace model {

// The one transcript load in flight, and whether another was asked for meanwhile.
struct Coalesced {
    std::optional<std::string> session_id;
    bool again = false;

    struct Done {
        bool matched = false;
        bool again = false;
    };
    // Ends the load of that session: clears the record when it is this session's.
    Done done(std::string_view session_id);
};

}
