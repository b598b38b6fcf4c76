#include <app/browser/engine_entry.hpp>

#include <base/json/value.hpp>

namespace browser_mcp {

std::string with_server(std::string_view config, std::string_view url, std::string_view token)
{
    using base::json::Object;
    auto parsed = base::json::parse(config);
    base::json::Value root
        = parsed && parsed->is_object() ? std::move(*parsed) : base::json::Value(Object {});
    auto& top = root.as_object();
    if (!top.contains("mcp"))
        top["mcp"] = Object {};
    if (auto& mcp = top["mcp"]; mcp.is_object()) {
        Object headers;
        headers["Authorization"] = "Bearer " + std::string(token);
        Object entry;
        entry["type"] = "remote";
        entry["url"] = url;
        entry["headers"] = std::move(headers);
        entry["oauth"] = false;
        entry["timeout"] = 10000;
        // An entry already there keeps its place.
        mcp.as_object()["builtin_browser"] = std::move(entry);
    }
    return base::json::write(root);
}

}
