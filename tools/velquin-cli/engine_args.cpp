/*
 * Takes an option with its value, leaving the index on that value; a trailing option without one
 * is refused, for the caller to report.
 */
#include "engine_args.hpp"

bool EngineArgs::take(std::span<char const* const> args, std::size_t& i)
{
    std::string_view a = args[i];
    if ((a == "--base" || a == "--token") && i + 1 < args.size()) {
        (a == "--base" ? base : token) = args[++i];
        (a == "--base" ? have_base : have_token) = true;
        return true;
    }
    return false;
}
