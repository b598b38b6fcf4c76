// The client's accessors of the API groups.

#include <sdk/gen/api/app.hpp>
#include <sdk/gen/api/auth.hpp>
#include <sdk/gen/api/command.hpp>
#include <sdk/gen/api/config.hpp>
#include <sdk/gen/api/find.hpp>
#include <sdk/gen/api/global.hpp>
#include <sdk/gen/api/mcp.hpp>
#include <sdk/gen/api/memory.hpp>
#include <sdk/gen/api/permission.hpp>
#include <sdk/gen/api/plugin.hpp>
#include <sdk/gen/api/provider.hpp>
#include <sdk/gen/api/question.hpp>
#include <sdk/gen/api/remote_bridge.hpp>
#include <sdk/gen/api/session.hpp>
#include <sdk/gen/api/worktree.hpp>

namespace velquin::client {

// Like the accessors below, builds a new group object from this client on each call and returns it
// by value. The definitions need the complete group types, hence one include per group.
api::SessionApi Client::session() const
{
    return api::SessionApi(*this);
}
// Its health request carries no directory query, even when the client has a directory set.
api::GlobalApi Client::global() const
{
    return api::GlobalApi(*this);
}
api::PermissionApi Client::permission() const
{
    return api::PermissionApi(*this);
}
api::QuestionApi Client::question() const
{
    return api::QuestionApi(*this);
}
api::RemoteBridgeApi Client::remote_bridge() const
{
    return api::RemoteBridgeApi(*this);
}
// The route behind this group's create is /experimental/worktree, not /worktree.
api::WorktreeApi Client::worktree() const
{
    return api::WorktreeApi(*this);
}
api::ProviderApi Client::provider() const
{
    return api::ProviderApi(*this);
}
// Also covers /config/providers, which is separate from the /provider list of provider().
api::ConfigApi Client::config() const
{
    return api::ConfigApi(*this);
}
api::AuthApi Client::auth() const
{
    return api::AuthApi(*this);
}
// Its agents() asks /agent; no route is named after the group.
api::AppApi Client::app() const
{
    return api::AppApi(*this);
}
api::CommandApi Client::command() const
{
    return api::CommandApi(*this);
}
api::FindApi Client::find() const
{
    return api::FindApi(*this);
}
api::McpApi Client::mcp() const
{
    return api::McpApi(*this);
}
api::PluginApi Client::plugin() const
{
    return api::PluginApi(*this);
}
api::MemoryApi Client::memory() const
{
    return api::MemoryApi(*this);
}

}
