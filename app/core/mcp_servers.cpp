/*
 * Turns the engine's status map into display rows and gives each status word its label. A visitor
 * writes the word, and for two kinds the error text, into a row; the label lookup later matches on
 * those same words, so a word changed in one place must be changed in the other.
 */
#include <app/core/mcp_servers.hpp>

#include <utility>
#include <variant>

namespace mcp {

namespace {

    // The row is held by reference, which is why the const call operators can fill it in.
    struct Word {
        McpServer& row;
        void operator()(qvx_api::mcp::Connected const&) const { row.status = "connected"; }
        void operator()(qvx_api::mcp::Disabled const&) const { row.status = "disabled"; }
        void operator()(qvx_api::mcp::Failed const& f) const { row.status = "failed", row.error = f.error; }
        void operator()(qvx_api::mcp::NeedsAuth const&) const { row.status = "needs_auth"; }
        void operator()(qvx_api::mcp::NeedsApproval const&) const { row.status = "needs_approval"; }
        void operator()(qvx_api::mcp::NeedsClientRegistration const& f) const
        {
            row.status = "needs_client_registration", row.error = f.error;
        }
        void operator()(qvx_api::mcp::Pending const&) const { row.status = "pending"; }
        void operator()(qvx_api::mcp::Other const&) const { row.status = "unknown"; }
    };

}

std::vector<McpServer> servers_of(qvx_api::McpStatusMap const& statuses)
{
    std::vector<McpServer> rows;
    for (auto const& [name, status] : statuses) {
        // The status starts empty and the visit below sets it in every overload.
        McpServer row { name, {}, std::nullopt };
        std::visit(Word { row }, static_cast<qvx_api::McpStatus::variant const&>(status));
        rows.push_back(std::move(row));
    }
    return rows;
}

// "unknown" has no entry and reaches the fallback like any unlisted word. The views returned point
// at string literals, so they stay valid.
std::string_view McpServer::label(std::string_view status)
{
    static constexpr std::pair<std::string_view, std::string_view> labels[] = {
        { "connected", "Connected" },
        { "disabled", "Disconnected" },
        { "failed", "Failed" },
        { "needs_auth", "Needs sign-in" },
        { "needs_approval", "Needs approval" },
        { "needs_client_registration", "Needs client registration" },
        { "pending", "Connecting\u2026" },
    };
    for (auto const& [word, label] : labels)
        if (word == status)
            return label;
    return "Unknown";
}

}
