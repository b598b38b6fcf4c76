/*
 * Binds the memory types to their JSON keys. The order of a table is the order in which keys are
 * written, whatever order they were read in, so moving a line changes the output. A missing
 * required key fails the record, while an absent optional is left out on writing. MemoryOverview
 * first looks at "status" to choose a record, and falls back to Unknown when that record cannot be
 * read, so a required key there decides between a typed overview and a raw one.
 */
#include <sdk/types/memory.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// Reads from a JSON string. The number 1 fails when read alone, but inside a MemoryOverview the
// same failure leaves the whole overview as Unknown.
BASE_JSON_ENUM(MemoryOverviewBuiltinEmbedder)

BASE_JSON_RECORD(MemoryOverviewBuiltin, "MemoryOverviewBuiltin", json::short_array_tells_place,
    json::key("store", &MemoryOverviewBuiltin::store, json::required),
    json::key("embedder", &MemoryOverviewBuiltin::embedder, json::required),
    json::key("records", &MemoryOverviewBuiltin::records, json::required),
    json::key("memories", &MemoryOverviewBuiltin::memories, json::required),
    json::key("rules", &MemoryOverviewBuiltin::rules, json::required))

BASE_JSON_RECORD(MemoryOverviewExternal, "MemoryOverviewExternal", json::short_array_tells_place,
    json::key("message", &MemoryOverviewExternal::message, json::required))

BASE_JSON_RECORD(MemoryOverviewOff, "MemoryOverviewOff", json::short_array_tells_place,
    json::key("message", &MemoryOverviewOff::message, json::required))

BASE_JSON_TAGGED(MemoryOverview, "MemoryOverview", "status", json::tag<MemoryOverviewBuiltin>("builtin"),
    json::tag<MemoryOverviewExternal>("external"), json::tag<MemoryOverviewOff>("off"))

BASE_JSON_RECORD(MemoryHit, "MemoryHit", json::short_array_tells_place,
    json::key("text", &MemoryHit::text, json::required),
    json::key("occurredAt", &MemoryHit::occurred_at, json::optional))

BASE_JSON_RECORD(MemorySearchQuery, "MemorySearchQuery", json::short_array_tells_place,
    json::key("query", &MemorySearchQuery::query, json::required),
    json::key("limit", &MemorySearchQuery::limit, json::optional))

BASE_JSON_RECORD(MemoryForgetBody, "MemoryForgetBody", json::short_array_tells_place,
    json::key("query", &MemoryForgetBody::query, json::required),
    json::key("dryRun", &MemoryForgetBody::dry_run, json::optional))

BASE_JSON_RECORD(MemoryForgetResult, "MemoryForgetResult", json::short_array_tells_place,
    json::key("query", &MemoryForgetResult::query, json::required),
    json::key("dryRun", &MemoryForgetResult::dry_run, json::required),
    json::key("memories", &MemoryForgetResult::memories, json::required))

}
