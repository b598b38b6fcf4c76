/*
 * Keeps the list of servers the user wants off, picks the next one to act on, and writes the rows
 * as JSON. The functions work on their arguments alone, so the room decides when to save, start a
 * switch or reset the names to skip.
 */
#include <app/mcp/state.hpp>

#include <algorithm>

namespace mcp {

bool record_switch(std::vector<std::string>& off, std::string const& name, bool on)
{
    auto listed = std::find(off.begin(), off.end(), name) != off.end();
    if (on) {
        if (!listed)
            return false;
        std::erase(off, name);
        return true;
    }
    if (listed)
        return false;
    off.push_back(name);
    return true;
}

std::optional<std::string> next_to_switch_off(std::vector<McpServer> const& servers,
    std::vector<std::string> const& off, std::set<std::string> const& skip)
{
    // Whatever is not "disabled" counts as running, "failed" and "pending" included.
    for (auto const& s : servers)
        if (s.status != "disabled" && std::find(off.begin(), off.end(), s.name) != off.end()
            && !skip.contains(s.name))
            return s.name;
    return std::nullopt;
}

void json_write(McpState const& in, base::json::Value& out)
{
    auto& servers = out.emplace_object()["servers"].emplace_array();
    for (auto const& s : in.servers) {
        base::json::Object row { { "name", s.name }, { "status", s.status } };
        if (s.error)
            row["error"] = *s.error;
        servers.push_back(std::move(row));
    }
}

}
