#pragma once

// The records' headers, for the sources that name their values alone (an attachment, a banner, a
// review comment, a pending request), and the transcript load in flight, the conversation's.

#include <app/model/active_copies.hpp>
#include <app/model/banners.hpp>
#include <app/model/clock.hpp>
#include <app/model/composer_record.hpp>
#include <app/model/review.hpp>
#include <app/model/settings.hpp>
#include <app/model/suggest.hpp>
#include <app/model/text_record.hpp>
#include <app/model/transcript.hpp>

#include <api/permission.hpp>
#include <api/permission_mode.hpp>
#include <api/prompt_input.hpp>
#include <api/question.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
