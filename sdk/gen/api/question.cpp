/*
 * Lists questions and settles one by its id: reply sends a JSON body, while reject sends none.
 */
#include <sdk/gen/api/question.hpp>

namespace velquin::api {

using frame::Route;

Async<bool> QuestionApi::reject(std::string_view id) const
{
    // The id alone fills the path, so "q1" posts to /question/q1/reject.
    return frame::call<bool>(m_client, Route { Method::post, "/question/{}/reject" }, { id });
}

Async<List<types::QuestionRequest>> QuestionApi::list() const
{
    return frame::call<List<types::QuestionRequest>>(m_client, Route { Method::get, "/question" });
}

Async<bool> QuestionApi::reply(std::string_view id, types::QuestionReplyBody const& body) const
{
    return frame::call<bool>(
        m_client, Route { Method::post, "/question/{}/reply" }, { id }, frame::json(body));
}

}
