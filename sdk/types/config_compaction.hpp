/*
 * Plain data for two independent groups of compaction settings, automatic and micro. Both the
 * groups and their fields are optional, so an empty group, {"auto":{}}, survives as present and
 * differs from no group at all.
 */
#pragma once

// The "compaction" section of the engine's configuration. Every number is a float,
// counts of turns and tokens included.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <optional>

namespace velquin::types {

struct ConfigCompactionAuto {
    std::optional<bool> enabled;
    // A double even for whole input, so 85 is written back as 85.0.
    std::optional<double> compaction_threshold_pct;
    std::optional<double> compaction_threshold;
    std::optional<double> tail_preserve_turns;
    std::optional<double> summary_max_tokens;
    std::optional<double> rehydrate_file_count;
};
BASE_JSON_DECLARE(ConfigCompactionAuto);

struct ConfigCompactionMicro {
    std::optional<bool> enabled;
    std::optional<double> max_tool_result_tokens;
    std::optional<double> hot_tail_count;
    std::optional<double> cold_storage_budget_tokens;
    std::optional<double> prune_eligible_min_tokens;
    std::optional<double> cold_preview_tokens;
};
BASE_JSON_DECLARE(ConfigCompactionMicro);

struct ConfigCompaction {
    // Named with an underscore because auto is a C++ keyword; the JSON key is "auto".
    std::optional<ConfigCompactionAuto> auto_;
    std::optional<ConfigCompactionMicro> micro;
};
BASE_JSON_DECLARE(ConfigCompaction);

}
