/*
 * Builds the JSON objects that command replies carry, told apart by `ok`.
 */
#include <app/core/reply.hpp>

base::json::Value err(std::string_view message)
{
    base::json::Object o;
    o["ok"] = false;
    o["error"] = message;
    return o;
}

base::json::Value ok()
{
    base::json::Object o;
    o["ok"] = true;
    return o;
}
