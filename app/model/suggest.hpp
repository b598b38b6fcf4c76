#pragma once

// The composer's completions: what is being completed and what is offered.

#include <api/agent.hpp>

#include <base/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace suggest {

enum class Kind : std::uint8_t { file, command };

struct Suggestion {
    std::string value; // what is inserted
    std::string label; // what is shown
    std::string detail;
    Kind kind = Kind::command;
    bool operator==(Suggestion const&) const = default;
};

// A "/" command being typed: the text after the slash.
struct SlashCommand {
    std::string query;
    bool operator==(SlashCommand const&) const = default;
};

// An "@" mention being typed: the text after the "@" and the "@"'s byte position.
struct FileMention {
    std::string query;
    std::size_t at = 0;
    bool operator==(FileMention const&) const = default;
};

using Token = std::variant<SlashCommand, FileMention>;

struct SuggestState {
    std::vector<qvx_api::CommandInfo> commands;
    std::vector<std::string> file_results;
    std::optional<Token> token;
    std::size_t selected = 0;
};

void json_write(Suggestion const&, base::json::Value&);

// A composer text that is a slash command: its name (after the "/", up to the first white space)
// and the rest, trimmed; both slices of the text. None unless the trimmed text starts with "/" and
// a name follows it at once.
struct SplitCommand {
    std::string_view name;
    std::string_view rest;
    bool operator==(SplitCommand const&) const = default;
};
std::optional<SplitCommand> split_command(std::string_view text);

}
