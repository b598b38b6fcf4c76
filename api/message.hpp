#pragma once

// The application's summary of one message: who wrote it, with which agent and model,
// and for an answer what it cost. Read from either the user or the assistant shape;
// never written back.

#include <api/prompt_input.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <optional>
#include <string>

namespace qvx_api {

struct CacheTokens {
    double read = 0;
    double write = 0;
    bool operator==(CacheTokens const&) const = default;
};
BASE_JSON_DECLARE(CacheTokens);

// Counts as the engine sends them: never rounded or checked here.
struct Tokens {
    double input = 0;
    double output = 0;
    double reasoning = 0;
    CacheTokens cache;
    bool operator==(Tokens const&) const = default;
};
BASE_JSON_DECLARE(Tokens);

struct MessageInfo {
    std::string id;
    std::string session_id;
    std::string role;
    // The model that produced an answer, as an assistant message names it.
    std::string provider_id;
    std::string model_id;
    // The model a user message asked for. The two namings are kept apart on purpose.
    std::optional<ModelRef> model;
    std::string agent;
    double cost = 0;
    Tokens tokens;
    bool operator==(MessageInfo const&) const = default;
};
BASE_JSON_DECLARE(MessageInfo);

}
