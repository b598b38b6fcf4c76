#pragma once

// The records of what the view model holds itself: the active session's copies (usage, pending
// requests); and the records' headers, for the sources that name their values (an attachment, a
// banner, a review comment) alone.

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

struct Pending {
    std::optional<qvx_api::PermissionRequest> permission;
    std::optional<qvx_api::QuestionRequest> question;
    std::optional<Text> plan;
    // What the active session's turn asked before it ended (stopped, failed, the engine gone):
    // shown as ended until its next turn, never answered.
    std::optional<qvx_api::PermissionRequest> ended_permission;
    std::optional<qvx_api::QuestionRequest> ended_question;
};

struct Usage {
    std::uint64_t context_tokens = 0;
    std::uint64_t context_limit = 0;
    double session_cost = 0;
    bool operator==(Usage const&) const = default;
};

}
