// What the agent waits for (permission requests and questions, and their answers),
// and what it has changed (todos, file diffs).

#include <api/client.hpp>
#include <api/read.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/permission.hpp>
#include <sdk/gen/api/question.hpp>
#include <sdk/gen/api/session.hpp>

namespace qvx_api {

namespace types = velquin::types;
using velquin::api::block_on;

namespace {

    bool is_blank(std::string_view s)
    {
        return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
    }

    // An answer the engine did not take (false) fails, so that the caller reloads the
    // pending requests rather than believing the answer arrived.
    Result<void> answered(std::expected<bool, velquin::error::Error> result)
    {
        if (result && !*result)
            return std::unexpected(Error(ErrorKind::refused, {}, "the engine did not take the answer"));
        return done(std::move(result));
    }

}

Result<std::vector<PermissionRequest>> Client::list_permissions() const
{
    return read<std::vector<PermissionRequest>>(block_on(sdk(), sdk().client.permission().list()));
}

Result<void> Client::reply_permission(
    std::string_view request_id, PermissionReply reply, std::optional<std::string> message) const
{
    types::PermissionReplyBody body;
    body.reply = types::EventPermissionRepliedPropertiesReply::from_text(spelling(reply));
    if (message && !is_blank(*message))
        body.message = std::move(message);
    return answered(block_on(sdk(), sdk().client.permission().reply(request_id, body)));
}

Result<std::vector<QuestionRequest>> Client::list_questions() const
{
    return read<std::vector<QuestionRequest>>(block_on(sdk(), sdk().client.question().list()));
}

Result<void> Client::reply_question(
    std::string_view request_id, std::vector<std::vector<std::string>> answers) const
{
    types::QuestionReplyBody body;
    body.answers = std::move(answers);
    return answered(block_on(sdk(), sdk().client.question().reply(request_id, body)));
}

Result<std::vector<Todo>> Client::session_todos(std::string_view session_id) const
{
    return read<std::vector<Todo>>(block_on(sdk(), sdk().client.session().todo(session_id)));
}

Result<std::vector<FileDiff>> Client::session_diff(std::string_view session_id) const
{
    return read<std::vector<FileDiff>>(block_on(sdk(), sdk().client.session().diff(session_id, {})));
}

}
