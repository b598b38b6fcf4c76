#include <sdk/gen/api/session.hpp>

namespace velquin::api {

using frame::Route;

Async<bool> SessionApi::delete_(std::string_view id) const
{
    return frame::call<bool>(m_client, Route { Method::delete_, "/session/{}" }, { id });
}

Async<bool> SessionApi::abort(std::string_view id) const
{
    return frame::call<bool>(m_client, Route { Method::post, "/session/{}/abort" }, { id });
}

Async<bool> SessionApi::summarize(std::string_view id, types::SessionSummarizeBody const& body) const
{
    return frame::call<bool>(
        m_client, Route { Method::post, "/session/{}/summarize" }, { id }, frame::json(body));
}

Async<void> SessionApi::prompt_async(std::string_view id, types::SessionPromptBody const& body) const
{
    return frame::call<void>(
        m_client, Route { Method::post, "/session/{}/prompt_async" }, { id }, frame::json(body));
}

}
