#pragma once

// One pending question of the agent: a request of one session holding questions, each
// with the options the user can pick.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qvx_api {

struct QuestionOption {
    std::string label; // an answer names a chosen option by it
    std::string description;
    bool operator==(QuestionOption const&) const = default;
};
BASE_JSON_DECLARE(QuestionOption);

struct QuestionInfo {
    std::string question;
    std::string header;
    std::vector<QuestionOption> options;
    bool multiple = false;
    bool operator==(QuestionInfo const&) const = default;
};
BASE_JSON_DECLARE(QuestionInfo);

struct QuestionRequest {
    std::string id;
    std::string session_id;
    std::vector<QuestionInfo> questions;
    // The engine's reference to the asking tool call, stored and written back unchanged.
    std::optional<base::json::Value> tool;
    bool operator==(QuestionRequest const&) const = default;
};
BASE_JSON_DECLARE(QuestionRequest);

}
