#include <sdk/types/todo.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

BASE_JSON_RECORD(Todo, "Todo", json::key("content", &Todo::content, json::required),
    json::key("activeForm", &Todo::active_form, json::optional),
    json::key("status", &Todo::status, json::required),
    json::key("priority", &Todo::priority, json::required), json::key("id", &Todo::id, json::required),
    json::key("blocks", &Todo::blocks, json::optional),
    json::key("blocked_by", &Todo::blocked_by, json::optional))

BASE_JSON_ENUM(WorkitemStatus)

BASE_JSON_RECORD(Workitem, "Workitem", json::key("id", &Workitem::id, json::required),
    json::key("subject", &Workitem::subject, json::required),
    json::key("description", &Workitem::description, json::required),
    json::key("activeForm", &Workitem::active_form, json::optional),
    json::key("status", &Workitem::status, json::required),
    json::key("owner", &Workitem::owner, json::optional),
    json::key("blocks", &Workitem::blocks, json::required),
    json::key("blocked_by", &Workitem::blocked_by, json::required),
    json::key("metadata", &Workitem::metadata, json::optional),
    json::key("created", &Workitem::created, json::required),
    json::key("updated", &Workitem::updated, json::required))

}
