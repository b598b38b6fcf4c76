#pragma once

// How an automation connection thread reaches the UI thread: two requests that carry a
// reply channel, and two shared values read under their own locks. Connection threads
// never touch the root state; no lock is held while they wait for the UI thread.

#include <app/core/msg.hpp>

#include <api/view_state.hpp>

#include <base/channel.hpp>
#include <base/json/value.hpp>

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace automation {

class UiLink {
public:
    virtual ~UiLink() = default;

    // Asks the UI thread to refresh the shared snapshot and to send on `done` once it
    // has; false when the UI thread takes no more messages.
    virtual bool ask_snapshot(base::Sender<std::monostate> done) = 0;
    // Hands the command named `name` with `args` to the UI thread, which sends its one
    // result on `reply`; false when the UI thread takes no more messages.
    virtual bool run_action(
        std::string const& name, base::json::Value const& args, base::Sender<base::json::Value> reply)
        = 0;
    // Calls `look` with the shared snapshot, under its lock.
    virtual void with_snapshot(std::function<void(base::json::Value const&)> const& look) = 0;
    // A copy of the controls of the last painted frame.
    virtual std::vector<a11y::ElementInfo> elements() = 0;
    // Asks the UI thread for every element of the last frame that has an id, labelled or not, as
    // one reply; false when it takes no more messages.
    virtual bool all_elements(base::Sender<base::json::Value>) { return false; }
    // Asks the UI thread for what the window shows beyond the snapshot, as one reply; false when it
    // takes no more messages.
    virtual bool window(base::Sender<base::json::Value>) { return false; }
    // Hands one of the agent's browser tool calls to the UI thread as the tool server would; its
    // answer comes on `reply`. False when the UI thread takes no more messages.
    virtual bool browser_tool(std::string const&, base::json::Value const&, browser::ToolReply)
    {
        return false;
    }
};

}
