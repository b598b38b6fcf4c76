#pragma once

// A question card's choices and the answers of a question reply, read by the conversation and the
// automation socket without the view model.

#include <base/json/declare.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace model {

// A question card's option click: toggles the label, or makes it the only choice.
std::vector<std::string> toggle_choice(
    std::vector<std::string> chosen, std::string_view label, bool multiple);
// The answers of a question reply: per question a string or a list of strings.
std::optional<std::vector<std::vector<std::string>>> parse_answers(base::json::Value const*);

}
