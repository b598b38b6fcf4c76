/*
 * Plain data for the experimental settings, built from small records up to ConfigExperimental,
 * which holds them as optional fields. An empty optional means the key was absent or null, and it
 * is left out on writing; no default is filled in here. Fields without std::optional are required
 * by their record, so an optional record can be missing as a whole but not half filled. Key names
 * and their order live in the record tables, so a new field needs a row there as well.
 */
#pragma once

// The "experimental" section: the engine's experimental switches and limits, with
// its channel, hook, skill evolution, prompt suggestion, retry and telemetry records.

#include <sdk/types/config_prompt_variant.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velquin::types {

// Shared by the section's own telemetry_mode and by the mode of each sink, so a new spelling
// applies to both. Known and spellings must stay in the same order, here and in the traits below.
struct ConfigExperimentalTelemetryModeTraits {
    enum class Known { json, otlp };
    static constexpr std::string_view name = "ConfigExperimentalTelemetryMode";
    static constexpr std::array<std::string_view, 2> spellings { "json", "otlp" };
};
using ConfigExperimentalTelemetryMode = base::json::OpenEnum<ConfigExperimentalTelemetryModeTraits>;

struct ConfigExperimentalChannelUnreachableTraits {
    enum class Known { deny, degrade };
    static constexpr std::string_view name = "ConfigExperimentalChannelUnreachable";
    static constexpr std::array<std::string_view, 2> spellings { "deny", "degrade" };
};
using ConfigExperimentalChannelUnreachable = base::json::OpenEnum<ConfigExperimentalChannelUnreachableTraits>;

struct ConfigExperimentalTelemetrySinkAccessTraits {
    enum class Known { general, privileged };
    static constexpr std::string_view name = "ConfigExperimentalTelemetrySinkAccess";
    static constexpr std::array<std::string_view, 2> spellings { "general", "privileged" };
};
using ConfigExperimentalTelemetrySinkAccess
    = base::json::OpenEnum<ConfigExperimentalTelemetrySinkAccessTraits>;

struct ConfigExperimentalSkillEvolveGateMetricTraits {
    enum class Known { hard, soft, mixed };
    static constexpr std::string_view name = "ConfigExperimentalSkillEvolveGateMetric";
    static constexpr std::array<std::string_view, 3> spellings { "hard", "soft", "mixed" };
};
using ConfigExperimentalSkillEvolveGateMetric
    = base::json::OpenEnum<ConfigExperimentalSkillEvolveGateMetricTraits>;

// Both fields are required: a "telegram" object with just one of them is an error, not a partly
// set channel.
struct ConfigExperimentalChannelTelegram {
    // A credential: carried to and from the engine, never shown or logged here.
    std::string token;
    // Text, although Telegram ids are often plain numbers, so the JSON must quote it: "42", not
    // 42.
    std::string chat_id;
};
BASE_JSON_DECLARE(ConfigExperimentalChannelTelegram);

struct ConfigExperimentalChannel {
    // An absent list and an empty one are different values here and are written differently, as no
    // key and as [].
    std::optional<std::vector<std::string>> allow;
    std::optional<ConfigExperimentalChannelTelegram> telegram;
    std::optional<std::int64_t> timeout_ms;
    std::optional<ConfigExperimentalChannelUnreachable> unreachable;
};
BASE_JSON_DECLARE(ConfigExperimentalChannel);

// Used for both kinds of hook below, in spite of its name.
struct ConfigExperimentalHookFileEditedValueItem {
    // A list of strings rather than one command line, so nothing has to be split here. It is
    // required.
    std::vector<std::string> command;
    std::optional<base::json::OrderedMap<std::string>> environment;
};
BASE_JSON_DECLARE(ConfigExperimentalHookFileEditedValueItem);

struct ConfigExperimentalHook {
    // Maps a string key to a list of commands, so one key can start several. session_completed has
    // no key to choose by and is a bare list.
    std::optional<base::json::OrderedMap<std::vector<ConfigExperimentalHookFileEditedValueItem>>> file_edited;
    std::optional<std::vector<ConfigExperimentalHookFileEditedValueItem>> session_completed;
};
BASE_JSON_DECLARE(ConfigExperimentalHook);

struct ConfigExperimentalSkillEvolveDream {
    std::optional<std::int64_t> rollouts;
    std::optional<std::int64_t> recall_k;
};
BASE_JSON_DECLARE(ConfigExperimentalSkillEvolveDream);

struct ConfigExperimentalSkillEvolve {
    std::optional<bool> enabled;
    std::optional<std::vector<std::string>> skills;
    std::optional<std::string> optimizer_model;
    std::optional<ConfigExperimentalSkillEvolveGateMetric> gate_metric;
    // A double, so a weight of 1 is written back as 1.0.
    std::optional<double> mixed_weight;
    std::optional<bool> autonomous_lr;
    std::optional<bool> slow_update;
    std::optional<ConfigExperimentalSkillEvolveDream> dream;
};
BASE_JSON_DECLARE(ConfigExperimentalSkillEvolve);

struct ConfigExperimentalPromptSuggestion {
    std::optional<bool> enabled;
    // Its type comes from config_prompt_variant.hpp, so a change of the variants there also
    // changes what this setting accepts.
    std::optional<EventSessionPromptSuggestionPropertiesVariant> variant;
};
BASE_JSON_DECLARE(ConfigExperimentalPromptSuggestion);

struct ConfigExperimentalPersistentRetry {
    std::optional<bool> enabled;
    std::optional<std::int64_t> max_wait_ms;
    std::optional<std::int64_t> max_delay_ms;
};
BASE_JSON_DECLARE(ConfigExperimentalPersistentRetry);

// One entry of telemetry_sinks, in which the endpoint alone is required. Its headers, mode and
// sample rate mirror the single telemetry fields of ConfigExperimental, while access exists only
// for a sink.
struct ConfigExperimentalTelemetrySink {
    std::string endpoint;
    std::optional<base::json::OrderedMap<std::string>> headers;
    std::optional<ConfigExperimentalTelemetryMode> mode;
    std::optional<ConfigExperimentalTelemetrySinkAccess> access;
    std::optional<bool> enabled;
    std::optional<double> sample_rate;
};
BASE_JSON_DECLARE(ConfigExperimentalTelemetrySink);

struct ConfigExperimental {
    std::optional<ConfigExperimentalChannel> channel;
    std::optional<ConfigExperimentalHook> hook;
    // A double although it counts retries, unlike the integer limits further down: 3 is written
    // back as 3.0.
    std::optional<double> chat_max_retries;
    std::optional<bool> disable_paste_summary;
    std::optional<ConfigExperimentalSkillEvolve> skill_evolve;
    std::optional<ConfigExperimentalPromptSuggestion> prompt_suggestion;
    std::optional<bool> batch_tool;
    std::optional<bool> browser_run;
    std::optional<bool> plugin_isolation;
    std::optional<ConfigExperimentalPersistentRetry> persistent_retry;
    std::optional<bool> open_telemetry;
    std::optional<bool> telemetry;
    // This and the next three fields describe a single telemetry target; telemetry_sinks describes
    // a list. Both can be set together, and nothing here merges them or picks one.
    std::optional<std::string> telemetry_endpoint;
    std::optional<base::json::OrderedMap<std::string>> telemetry_headers;
    std::optional<ConfigExperimentalTelemetryMode> telemetry_mode;
    std::optional<double> telemetry_sample_rate;
    std::optional<std::vector<ConfigExperimentalTelemetrySink>> telemetry_sinks;
    std::optional<std::vector<std::string>> primary_tools;
    std::optional<bool> continue_loop_on_deny;
    std::optional<bool> verification_gate;
    std::optional<bool> final_review;
    std::optional<std::int64_t> context_index_max_files;
    std::optional<bool> session_memory;
    std::optional<bool> background_compaction;
    std::optional<std::int64_t> background_compaction_threshold;
    std::optional<bool> skill_sections;
    // Neither the name nor the key gives a unit, unlike timeout_ms and max_wait_ms.
    std::optional<std::int64_t> mcp_timeout;
    std::optional<std::int64_t> max_images;
};
BASE_JSON_DECLARE(ConfigExperimental);

}
