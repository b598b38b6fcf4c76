#pragma once

// The records of what the view model holds itself: the active session's copies (usage, pending
// requests) and the composer's; and the records' headers, for the sources that name their values
// (a banner, a review comment) alone.

#include <app/model/banners.hpp>
#include <app/model/clock.hpp>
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

// A file attached to the next prompt; its path is its identity.
struct Attachment {
    FileLook look;
    std::string path;
    qvx_api::FileAttachment file;
};

// The composer of the active session. Its text is the one copy: the composer's field edits it in
// place, and `revision` counts the times the view model gave it another text itself (a session
// switched, a prompt sent or given back, a command's text), after which the field puts its caret
// at the end.
struct Composer {
    std::string text;
    std::vector<Attachment> attachments;
    std::vector<suggest::Suggestion> suggestions;
    std::uint64_t revision = 0;

    // Another text from the view model's side, counted when it differs (composer.cpp).
    void replace_text(std::string next);
    std::string take_text();
};

// The first prompt of a session being created, given back when the start fails.
struct StartPrompt {
    std::string text;
    std::vector<Attachment> attachments;
};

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
