/*
 * Ties the members of the output, health and file search records to their JSON keys. The order of
 * the keys is the order in which they are written and, in the array form, read. A required key
 * that is missing fails the read; an optional one that is unset is left out.
 */
#include <sdk/types/task_output.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// Takes no keys: the words come from the traits in the header.
BASE_JSON_ENUM(TaskStatus)

BASE_JSON_RECORD(TaskOutput, "TaskOutput", json::short_array_tells_place,
    json::key("text", &TaskOutput::text, json::required),
    json::key("offset", &TaskOutput::offset, json::required),
    json::key("end", &TaskOutput::end, json::required), json::key("size", &TaskOutput::size, json::required),
    json::key("status", &TaskOutput::status, json::required))

BASE_JSON_RECORD(GlobalHealthResponse, "GlobalHealthResponse", json::short_array_tells_place,
    json::key("healthy", &GlobalHealthResponse::healthy, json::required),
    json::key("version", &GlobalHealthResponse::version, json::required))

BASE_JSON_ENUM(FindFilesQueryDirs)

BASE_JSON_RECORD(FindFilesQuery, "FindFilesQuery", json::short_array_tells_place,
    json::key("query", &FindFilesQuery::query, json::required),
    json::key("dirs", &FindFilesQuery::dirs, json::optional),
    json::key("type", &FindFilesQuery::type, json::optional),
    json::key("limit", &FindFilesQuery::limit, json::optional))
BASE_JSON_ENUM(LogLevel)

}
