/*
 * Turns the server status map of the API into plain rows, and those rows into JSON. servers_of
 * makes one row per map entry, in the map's order, and lets a visitor fill in the status word;
 * json_write later copies the rows out.
 */
#include <app/model/json_write.hpp>
#include <app/model/mcp.hpp>

namespace mcp {

namespace {

    // Writes through a reference, so the row must outlive the visit. Only the two alternatives
    // that carry an error text set it; the others leave it absent.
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
        McpServer row { name, {}, std::nullopt };
        // The cast picks the variant type that the status converts to, which is what std::visit is
        // given.
        std::visit(Word { row }, static_cast<qvx_api::McpStatus::variant const&>(status));
        rows.push_back(std::move(row));
    }
    return rows;
}

void json_write(McpState const& in, base::json::Value& out)
{
    // emplace_object replaces whatever the output value held before.
    auto& servers = out.emplace_object()["servers"].emplace_array();
    for (auto const& s : in.servers) {
        base::json::Object row { { "name", s.name }, { "status", s.status } };
        // The key is written even without an error, as null.
        row["error"] = model::opt(s.error);
        servers.push_back(std::move(row));
    }
}

}
