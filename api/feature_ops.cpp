// The engine's memory, MCP servers, installed plugins, and the file search behind
// the composer's file mentions.

#include <api/client.hpp>
#include <api/read.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/find.hpp>
#include <sdk/gen/api/mcp.hpp>
#include <sdk/gen/api/memory.hpp>
#include <sdk/gen/api/plugin.hpp>

#include <algorithm>
#include <limits>

namespace qvx_api {

namespace types = velquin::types;
using velquin::api::block_on;

namespace {

    // A plugin change the engine answers with ok false fails under the request's name.
    // These replies are never read from raw text: an undecodable one is the SDK's error.
    Result<void> changed(
        std::expected<types::PluginSetEnabledResponse, velquin::error::Error> reply, std::string_view request)
    {
        if (!reply)
            return std::unexpected(error(std::move(reply).error()));
        if (!reply->ok)
            return std::unexpected(Error(ErrorKind::refused, std::string(request), "the server refused it"));
        return {};
    }

}

Result<std::vector<std::string>> Client::find_files(
    std::string_view folder, std::string query, std::uint32_t limit) const
{
    types::FindFilesQuery q;
    q.query = std::move(query);
    q.dirs = types::FindFilesQueryDirs(types::FindFilesQueryDirs::Known::false_);
    q.limit = limit;
    // Another project's folder: a copy for this call, sharing the connection and runtime.
    std::optional<velquin::blocking::Client> elsewhere;
    if (!folder.empty())
        elsewhere.emplace(sdk().with_directory(std::string(folder)));
    auto const& on = elsewhere ? *elsewhere : sdk();
    return read<std::vector<std::string>>(block_on(on, on.client.find().files(q)));
}

Result<McpStatusMap> Client::mcp_status() const
{
    return read<McpStatusMap>(block_on(sdk(), sdk().client.mcp().status()));
}

Result<base::json::Value> Client::memory_overview() const
{
    return read<base::json::Value>(block_on(sdk(), sdk().client.memory().overview()));
}

Result<std::vector<base::json::Value>> Client::memory_search(std::string query, std::uint64_t limit) const
{
    types::MemorySearchQuery q;
    q.query = std::move(query);
    // The query holds a signed count: a larger limit is the largest it can say.
    q.limit
        = static_cast<std::int64_t>(std::min<std::uint64_t>(limit, std::numeric_limits<std::int64_t>::max()));
    return read<std::vector<base::json::Value>>(block_on(sdk(), sdk().client.memory().search(q)));
}

Result<base::json::Value> Client::memory_forget(std::string query, DryRun dry_run) const
{
    types::MemoryForgetBody body;
    body.query = std::move(query);
    body.dry_run = dry_run == DryRun::yes;
    return read<base::json::Value>(block_on(sdk(), sdk().client.memory().forget(body)));
}

Result<std::vector<InstalledPlugin>> Client::plugins_installed() const
{
    return read<std::vector<InstalledPlugin>>(block_on(sdk(), sdk().client.plugin().installed()));
}

Result<void> Client::set_plugin_enabled(std::string name, bool enabled) const
{
    types::PluginSetEnabledBody body { std::move(name), enabled };
    return changed(block_on(sdk(), sdk().client.plugin().set_enabled(body)), "POST /plugin/enable");
}

Result<void> Client::remove_plugin(std::string name) const
{
    types::PluginRemoveBody body;
    body.name = std::move(name);
    return changed(block_on(sdk(), sdk().client.plugin().remove(body)), "POST /plugin/remove");
}

}
