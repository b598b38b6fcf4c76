/*
 * Ties the compaction structs to their JSON keys, with the two inner records used as fields of the
 * outer one. Keys here are camelCase while the members are snake_case, and a key that matches no
 * row is dropped on reading, so a misspelt row would lose its setting without an error.
 */
#include <sdk/types/config_compaction.hpp>

#include <base/json/record.hpp>

namespace velquin::types {

namespace json = base::json;

// Row order decides the output: compactionThreshold given before compactionThresholdPct is written
// after it. It also fixes the list form, where [true,85] would set enabled and then the
// percentage.
BASE_JSON_RECORD(ConfigCompactionAuto, "ConfigCompactionAuto",
    json::key("enabled", &ConfigCompactionAuto::enabled, json::optional),
    json::key("compactionThresholdPct", &ConfigCompactionAuto::compaction_threshold_pct, json::optional),
    json::key("compactionThreshold", &ConfigCompactionAuto::compaction_threshold, json::optional),
    json::key("tailPreserveTurns", &ConfigCompactionAuto::tail_preserve_turns, json::optional),
    json::key("summaryMaxTokens", &ConfigCompactionAuto::summary_max_tokens, json::optional),
    json::key("rehydrateFileCount", &ConfigCompactionAuto::rehydrate_file_count, json::optional))

BASE_JSON_RECORD(ConfigCompactionMicro, "ConfigCompactionMicro",
    json::key("enabled", &ConfigCompactionMicro::enabled, json::optional),
    json::key("maxToolResultTokens", &ConfigCompactionMicro::max_tool_result_tokens, json::optional),
    json::key("hotTailCount", &ConfigCompactionMicro::hot_tail_count, json::optional),
    json::key("coldStorageBudgetTokens", &ConfigCompactionMicro::cold_storage_budget_tokens, json::optional),
    json::key("pruneEligibleMinTokens", &ConfigCompactionMicro::prune_eligible_min_tokens, json::optional),
    json::key("coldPreviewTokens", &ConfigCompactionMicro::cold_preview_tokens, json::optional))

BASE_JSON_RECORD(ConfigCompaction, "ConfigCompaction",
    json::key("auto", &ConfigCompaction::auto_, json::optional),
    json::key("micro", &ConfigCompaction::micro, json::optional))

}
