#pragma once

// The application's blocking client of the engine. One is made per engine start;
// copies travel into worker threads and share the connection pool and the runtime
// (two "velquin" workers). Every method runs one SDK operation to its end on that
// runtime while the calling thread waits, and gives the application's own record or
// one error value. Never call a method on the UI thread or inside an async task.

#include <api/agent.hpp>
#include <api/error.hpp>
#include <api/mcp.hpp>
#include <api/permission.hpp>
#include <api/permission_mode.hpp>
#include <api/prompt_input.hpp>
#include <api/provider.hpp>
#include <api/question.hpp>
#include <api/remote.hpp>
#include <api/session.hpp>
#include <api/todo.hpp>

#include <base/json/value.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin::blocking {
struct Client;
}

namespace qvx_api {

// The answer to a permission request.
enum class PermissionReply : std::uint8_t { once, always, reject };
std::string_view spelling(PermissionReply);

enum class DryRun : bool { no, yes };

// Given each forwarded event object in stream order; false once it can deliver no more.
using EventSink = std::function<bool(base::json::Value)>;

class Client {
public:
    // Aborts when the runtime cannot start: nothing could be done with the engine.
    Client(std::string base_url, std::string token);

    // A copy bound to another project folder (none when empty), sharing everything else.
    Client with_directory(std::string directory) const;

    // For application code that runs an SDK operation itself and reads it with read().
    velquin::blocking::Client const& sdk() const { return *m_sdk; }

    // Reads the engine's event stream until it ends, is refused, or the sink gives up.
    Result<void> global_events(EventSink sink) const;

private:
    explicit Client(std::shared_ptr<velquin::blocking::Client const>);

    std::shared_ptr<velquin::blocking::Client const> m_sdk;
};

}
