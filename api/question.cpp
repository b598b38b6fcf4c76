/*
 * Maps the agent's questions to and from JSON: a request holds questions, a question holds
 * options, and each level has its own key table.
 */
#include <api/question.hpp>
#include <api/record.hpp>

namespace qvx_api {

using base::json::defaulted;
using base::json::key;
using base::json::optional;
using base::json::required;

// Only label is required. Key order also fixes the array form, so ["a"] is an option labelled a
// with an empty description.
QVX_API_RECORD(QuestionOption, "qvx_api::QuestionOption", key("label", &QuestionOption::label, required),
    key("description", &QuestionOption::description, defaulted))

QVX_API_RECORD(QuestionInfo, "qvx_api::QuestionInfo", key("question", &QuestionInfo::question, required),
    key("header", &QuestionInfo::header, defaulted), key("options", &QuestionInfo::options, defaulted),
    key("multiple", &QuestionInfo::multiple, defaulted))

QVX_API_RECORD(QuestionRequest, "qvx_api::QuestionRequest", key("id", &QuestionRequest::id, required),
    key("sessionID", &QuestionRequest::session_id, required),
    key("questions", &QuestionRequest::questions, defaulted), key("tool", &QuestionRequest::tool, optional))
QVX_API_LIST(QuestionRequest, "qvx_api::QuestionRequest")

}
