#pragma once

// The agent's browser work told as short past-tense sentences: the built-in browser tools, the
// page methods a "browser_run" script calls, and the agent-browser shell commands; and one line
// that folds a list of them ("Clicked twice, typed in 3 steps"). Pure text functions.

#include <base/json/value.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace browser_steps {

struct Action {
    std::string text; // the sentence, possibly " · " and a note
    std::string_view label; // lower-case kind of action, a literal
    bool operator==(Action const&) const = default;
};

std::optional<Action> builtin(std::string_view tool, base::json::Value const& input);
std::vector<Action> actions(std::string_view script);
// The one action of an agent-browser shell command, if it is one.
std::optional<Action> shell_command(std::string_view command);
std::string summary(std::span<Action const> actions);
std::string group_summary(std::span<Action const> actions);

std::string clip(std::string_view text, std::size_t n);
std::string short_url(std::string_view url);
std::optional<double> field(std::string_view args, std::string_view key);
std::string describe(std::optional<std::string_view> first, std::span<double const> numbers);
// A number as a sentence writes it: shortest form, no exponent, no fraction when whole.
std::string number(double v);

}
