/*
 * Reads the loaded memory overview by which alternative it holds, built-in or a status.
 */
#include <app/core/rail_info.hpp>

namespace rail {

// The pointer aims into the caller's `info` and dangles once that is reset or reassigned.
std::vector<std::string> const* standing_rules(std::optional<RailInfo> const& info)
{
    if (!info)
        return nullptr;
    auto const* b = std::get_if<Builtin>(&info->memory);
    return b ? &b->rules : nullptr;
}

std::string memory_status_line(std::optional<RailInfo> const& info)
{
    if (!info)
        return "Reading memory…";
    if (auto const* b = std::get_if<Builtin>(&info->memory))
        return "Built-in memory is on · " + std::to_string(b->memories) + " current memories, "
            + std::to_string(b->records) + " records";
    return std::get<Status>(info->memory).message;
}

}
