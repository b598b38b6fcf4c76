/*
 * Gives the question records their JSON keys, from a single option up to the request and the reply
 * body. Table order is the order of writing, and the optional entries, multiple and tool, may be
 * absent without failing the read.
 */
#include <sdk/types/question.hpp>

#include <base/json/record.hpp>

namespace velquin::types {

namespace json = base::json;

// Both fields are required, so an option with a label but no description is refused.
BASE_JSON_RECORD(QuestionOption, "QuestionOption", json::key("label", &QuestionOption::label, json::required),
    json::key("description", &QuestionOption::description, json::required))

BASE_JSON_RECORD(QuestionInfo, "QuestionInfo", json::key("question", &QuestionInfo::question, json::required),
    json::key("header", &QuestionInfo::header, json::required),
    json::key("options", &QuestionInfo::options, json::required),
    json::key("multiple", &QuestionInfo::multiple, json::optional))

BASE_JSON_RECORD(QuestionRequest, "QuestionRequest", json::key("id", &QuestionRequest::id, json::required),
    json::key("sessionID", &QuestionRequest::session_id, json::required),
    json::key("questions", &QuestionRequest::questions, json::required),
    json::key("tool", &QuestionRequest::tool, json::optional))

BASE_JSON_RECORD(
    QuestionReplyBody, "QuestionReplyBody", json::key("answers", &QuestionReplyBody::answers, json::required))

}
