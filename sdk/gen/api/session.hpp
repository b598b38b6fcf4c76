#pragma once

// Sessions: their life on the engine and their content.

#include <sdk/gen/api/frame.hpp>

#include <sdk/types/file.hpp>
#include <sdk/types/message.hpp>
#include <sdk/types/session.hpp>
#include <sdk/types/session_query.hpp>
#include <sdk/types/session_request.hpp>
#include <sdk/types/task_output.hpp>
#include <sdk/types/todo.hpp>

namespace velquin::api {

// Adds no constructor of its own; the inherited ones from Group set up the connection.
class SessionApi : public Group {
public:
    using Group::Group;

    Async<types::Session> get(std::string_view id) const;
    Async<types::Session> create(types::SessionCreateBody const& body) const;
    Async<List<types::Session>> list(types::SessionListQuery const& query) const;
    Async<types::Session> update(std::string_view id, types::SessionUpdateBody const& body) const;
    // The trailing underscore is needed because delete is a keyword in C++.
    Async<bool> delete_(std::string_view id) const;
    Async<bool> abort(std::string_view id) const;
    Async<types::Session> fork(std::string_view id, types::SessionForkBody const& body) const;
    Async<types::Session> revert(std::string_view id, types::SessionRevertBody const& body) const;
    Async<types::Session> unrevert(std::string_view id) const;
    Async<bool> summarize(std::string_view id, types::SessionSummarizeBody const& body) const;

    Async<List<types::MessageWithParts>> messages(
        std::string_view id, types::SessionMessagesQuery const& query) const;
    // Returns once the engine has taken the prompt; the turn itself arrives as events.
    Async<void> prompt_async(std::string_view id, types::SessionPromptBody const& body) const;
    // Unlike prompt_async, this gives a response record to the caller.
    Async<types::SessionPromptResponse> command(
        std::string_view id, types::SessionCommandBody const& body) const;
    Async<List<types::FileDiff>> diff(std::string_view id, types::SessionDiffQuery const& query) const;
    Async<List<types::Todo>> todo(std::string_view id) const;
    Async<types::TaskOutput> task_output(
        std::string_view id, std::string_view task_id, types::SessionTaskOutputQuery const& query) const;
};

}
