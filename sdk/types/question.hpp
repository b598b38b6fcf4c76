#pragma once

// Questions the agent puts to the user, with their options, and the user's answers.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <sdk/types/permission.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velquin::types {

struct QuestionOption {
    std::string label;
    std::string description;
};
BASE_JSON_DECLARE(QuestionOption);

struct QuestionInfo {
    std::string question;
    std::string header;
    std::vector<QuestionOption> options;
    std::optional<bool> multiple;
};
BASE_JSON_DECLARE(QuestionInfo);

struct QuestionRequest {
    std::string id;
    std::string session_id;
    std::vector<QuestionInfo> questions;
    std::optional<PermissionRequestTool> tool;
};
BASE_JSON_DECLARE(QuestionRequest);

// One list of chosen labels per question, in the request's order.
struct QuestionReplyBody {
    std::vector<std::vector<std::string>> answers;
};
BASE_JSON_DECLARE(QuestionReplyBody);

}
