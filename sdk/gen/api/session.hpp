#pragma once

// Sessions: their life on the engine and their content.

#include <sdk/gen/api/frame.hpp>

#include <sdk/types/session_request.hpp>

namespace velquin::api {

class SessionApi : public Group {
public:
    using Group::Group;

    Async<bool> delete_(std::string_view id) const;
    Async<bool> abort(std::string_view id) const;
    Async<bool> summarize(std::string_view id, types::SessionSummarizeBody const& body) const;
    // Returns once the engine has taken the prompt; the turn itself arrives as events.
    Async<void> prompt_async(std::string_view id, types::SessionPromptBody const& body) const;
};

}
