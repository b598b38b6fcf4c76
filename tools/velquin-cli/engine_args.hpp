#pragma once

// The options every verb that talks to an engine takes: --base URL --token T.

#include <span>
#include <string>
#include <string_view>

struct EngineArgs {
    std::string base;
    std::string token;
    bool have_base = false;
    bool have_token = false;

    // Takes args[i] (and its value) when it is one of ours; false otherwise.
    bool take(std::span<char const* const> args, std::size_t& i);
    bool complete() const { return have_base && have_token; }
};
