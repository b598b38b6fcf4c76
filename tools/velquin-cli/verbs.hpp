#pragma once

#include <span>
#include <string_view>

// Each verb takes the arguments after its name and returns the exit code.
using Verb = int (*)(std::span<char const* const> args);

int decode_main(std::span<char const* const> args);
int decode_value_main(std::span<char const* const> args);
int call_main(std::span<char const* const> args);
int events_main(std::span<char const* const> args);
int serve_main(std::span<char const* const> args);
int find_engine_main(std::span<char const* const> args);
