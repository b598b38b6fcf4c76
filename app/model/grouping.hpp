#pragma once

// How the transcript view lays a transcript out: items per message, and the short
// labels of durations and ages.

#include <app/model/transcript.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace model {

// One part shown alone: its index in its message.
struct SinglePart {
    std::size_t part = 0;
    bool operator==(SinglePart const&) const = default;
};
// Tool calls shown together, possibly from several messages of one turn.
struct StepRun {
    std::vector<std::pair<std::size_t, std::size_t>> steps; // (message, part)
    bool operator==(StepRun const&) const = default;
};
// A "todowrite" call shown as the todo list: its part index.
struct TodoList {
    std::size_t part = 0;
    bool operator==(TodoList const&) const = default;
};
using Item = std::variant<SinglePart, StepRun, TodoList>;

// One list per message; a message that is not the assistant's gets none.
std::vector<std::vector<Item>> group_transcript(std::vector<Message> const&, bool show_reasoning);

std::string format_elapsed(std::uint64_t seconds);
std::string format_relative(double then, double now);

}
