/*
 * Maps session operations to HTTP requests, one frame::call per method, with no state kept here
 * beyond the client inherited from Group. A method passes its route, then the values for the {}
 * placeholders, then an optional JSON body or query. Reads use GET and take filters as a query;
 * changes use POST, PATCH or DELETE. The template argument of frame::call matches the type inside
 * the method's Async.
 */
#include <sdk/gen/api/session.hpp>

namespace velquin::api {

using frame::Route;

Async<types::Session> SessionApi::get(std::string_view id) const
{
    return frame::call<types::Session>(m_client, Route { Method::get, "/session/{}" }, { id });
}

Async<types::Session> SessionApi::create(types::SessionCreateBody const& body) const
{
    // Shares the path "/session" with list; the HTTP method alone tells the two routes apart.
    return frame::call<types::Session>(m_client, Route { Method::post, "/session" }, {}, frame::json(body));
}

Async<List<types::Session>> SessionApi::list(types::SessionListQuery const& query) const
{
    // The path has no placeholder, so empty braces keep the query in the fourth position, where
    // create passes its JSON.
    return frame::call<List<types::Session>>(
        m_client, Route { Method::get, "/session" }, {}, frame::query(query));
}

Async<types::Session> SessionApi::update(std::string_view id, types::SessionUpdateBody const& body) const
{
    return frame::call<types::Session>(
        m_client, Route { Method::patch, "/session/{}" }, { id }, frame::json(body));
}

// The trailing underscore is needed because delete is a C++ keyword.
Async<bool> SessionApi::delete_(std::string_view id) const
{
    return frame::call<bool>(m_client, Route { Method::delete_, "/session/{}" }, { id });
}

Async<bool> SessionApi::abort(std::string_view id) const
{
    return frame::call<bool>(m_client, Route { Method::post, "/session/{}/abort" }, { id });
}

Async<types::Session> SessionApi::fork(std::string_view id, types::SessionForkBody const& body) const
{
    return frame::call<types::Session>(
        m_client, Route { Method::post, "/session/{}/fork" }, { id }, frame::json(body));
}

Async<types::Session> SessionApi::revert(std::string_view id, types::SessionRevertBody const& body) const
{
    return frame::call<types::Session>(
        m_client, Route { Method::post, "/session/{}/revert" }, { id }, frame::json(body));
}

Async<types::Session> SessionApi::unrevert(std::string_view id) const
{
    // Unlike revert, this takes no body: the session id is the only input.
    return frame::call<types::Session>(m_client, Route { Method::post, "/session/{}/unrevert" }, { id });
}

Async<bool> SessionApi::summarize(std::string_view id, types::SessionSummarizeBody const& body) const
{
    return frame::call<bool>(
        m_client, Route { Method::post, "/session/{}/summarize" }, { id }, frame::json(body));
}

Async<List<types::MessageWithParts>> SessionApi::messages(
    std::string_view id, types::SessionMessagesQuery const& query) const
{
    return frame::call<List<types::MessageWithParts>>(
        m_client, Route { Method::get, "/session/{}/message" }, { id }, frame::query(query));
}

Async<void> SessionApi::prompt_async(std::string_view id, types::SessionPromptBody const& body) const
{
    // The void result means a caller awaiting this gets no reply value, whereas command yields a
    // SessionPromptResponse.
    return frame::call<void>(
        m_client, Route { Method::post, "/session/{}/prompt_async" }, { id }, frame::json(body));
}

Async<types::SessionPromptResponse> SessionApi::command(
    std::string_view id, types::SessionCommandBody const& body) const
{
    return frame::call<types::SessionPromptResponse>(
        m_client, Route { Method::post, "/session/{}/command" }, { id }, frame::json(body));
}

Async<List<types::FileDiff>> SessionApi::diff(std::string_view id, types::SessionDiffQuery const& query) const
{
    return frame::call<List<types::FileDiff>>(
        m_client, Route { Method::get, "/session/{}/diff" }, { id }, frame::query(query));
}

Async<List<types::Todo>> SessionApi::todo(std::string_view id) const
{
    return frame::call<List<types::Todo>>(m_client, Route { Method::get, "/session/{}/todo" }, { id });
}

Async<types::TaskOutput> SessionApi::task_output(
    std::string_view id, std::string_view task_id, types::SessionTaskOutputQuery const& query) const
{
    // Values match the placeholders by position, so "s1" and "t2" give /session/s1/task/t2/output.
    // Both are string views, so swapping them would still compile but ask for the wrong path.
    return frame::call<types::TaskOutput>(
        m_client, Route { Method::get, "/session/{}/task/{}/output" }, { id, task_id }, frame::query(query));
}

}
