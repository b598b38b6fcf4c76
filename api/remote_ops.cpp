// Remote control (paired devices, pairing this desktop) and new git worktrees.

#include <api/client.hpp>
#include <api/read.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/remote_bridge.hpp>
#include <sdk/gen/api/worktree.hpp>

namespace qvx_api {

namespace types = velquin::types;
using velquin::api::block_on;

Result<std::vector<RemoteDevice>> Client::remote_devices() const
{
    return read<std::vector<RemoteDevice>>(block_on(sdk(), sdk().client.remote_bridge().devices()));
}

Result<RemoteEnrollment> Client::remote_enroll(
    std::string device_id, std::string device_name, std::optional<std::string> session_id) const
{
    types::RemoteBridgeEnrollBody body;
    body.device = types::RemoteBridgeEnrollBodyDevice { std::move(device_id), std::move(device_name) };
    if (session_id && !session_id->empty())
        body.session_id = std::move(session_id);
    auto unbounded = with_time_limit(std::nullopt);
    return read<RemoteEnrollment>(
        block_on(unbounded.sdk(), unbounded.sdk().client.remote_bridge().enroll(body)));
}

Result<Worktree> Client::create_worktree() const
{
    // The engine chooses the name, branch and folder.
    // git may take its time over a large repository.
    auto unbounded = with_time_limit(std::nullopt);
    return read<Worktree>(
        block_on(unbounded.sdk(), unbounded.sdk().client.worktree().create(types::WorktreeCreateInput {})));
}

}
