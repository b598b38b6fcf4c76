#include <sdk/gen/api/question.hpp>

namespace velquin::api {

using frame::Route;

Async<bool> QuestionApi::reject(std::string_view id) const
{
    return frame::call<bool>(m_client, Route { Method::post, "/question/{}/reject" }, { id });
}

}
