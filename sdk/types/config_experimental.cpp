/*
 * Binds the experimental settings to JSON: the open enums first, then the small records, then the
 * section that contains them. Key spellings are not uniform, for example chatMaxRetries beside
 * disable_paste_summary and mcp_timeout, or chatID with two capitals, so take each from its row
 * and never derive it from the member name. A key that matches no row is dropped on reading
 * without an error. Rows are written in table order and the list form is read by position, so
 * inserting a row in the middle shifts the ones after it. The Row aliases only shorten the member
 * pointers.
 */
#include <sdk/types/config_experimental.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;
using ExperimentalRow = ConfigExperimental;
using SinkRow = ConfigExperimentalTelemetrySink;
using SkillEvolveRow = ConfigExperimentalSkillEvolve;

// These take just the type because the name used in errors comes from its traits, whereas a record
// passes its name as a second argument. As open enums they keep a string outside the known
// spellings: a gateMetric of "mixed" is a known value, and "Mixed" is carried through as it stands
// instead of failing the whole section. A value of another kind, such as a number, is still an
// error. The variant type of the prompt suggestion has no line here since it is declared in a
// header shared with other types.
BASE_JSON_ENUM(ConfigExperimentalTelemetryMode)
BASE_JSON_ENUM(ConfigExperimentalChannelUnreachable)
BASE_JSON_ENUM(ConfigExperimentalTelemetrySinkAccess)
BASE_JSON_ENUM(ConfigExperimentalSkillEvolveGateMetric)

BASE_JSON_RECORD(ConfigExperimentalChannelTelegram, "ConfigExperimentalChannelTelegram",
    json::key("token", &ConfigExperimentalChannelTelegram::token, json::required),
    json::key("chatID", &ConfigExperimentalChannelTelegram::chat_id, json::required))

BASE_JSON_RECORD(ConfigExperimentalChannel, "ConfigExperimentalChannel",
    json::key("allow", &ConfigExperimentalChannel::allow, json::optional),
    json::key("telegram", &ConfigExperimentalChannel::telegram, json::optional),
    json::key("timeoutMs", &ConfigExperimentalChannel::timeout_ms, json::optional),
    json::key("unreachable", &ConfigExperimentalChannel::unreachable, json::optional))

BASE_JSON_RECORD(ConfigExperimentalHookFileEditedValueItem, "ConfigExperimentalHookFileEditedValueItem",
    json::key("command", &ConfigExperimentalHookFileEditedValueItem::command, json::required),
    json::key("environment", &ConfigExperimentalHookFileEditedValueItem::environment, json::optional))

BASE_JSON_RECORD(ConfigExperimentalHook, "ConfigExperimentalHook",
    json::key("file_edited", &ConfigExperimentalHook::file_edited, json::optional),
    json::key("session_completed", &ConfigExperimentalHook::session_completed, json::optional))

BASE_JSON_RECORD(ConfigExperimentalSkillEvolveDream, "ConfigExperimentalSkillEvolveDream",
    json::key("rollouts", &ConfigExperimentalSkillEvolveDream::rollouts, json::optional),
    json::key("recallK", &ConfigExperimentalSkillEvolveDream::recall_k, json::optional))

BASE_JSON_RECORD(ConfigExperimentalSkillEvolve, "ConfigExperimentalSkillEvolve",
    json::key("enabled", &SkillEvolveRow::enabled, json::optional),
    json::key("skills", &SkillEvolveRow::skills, json::optional),
    json::key("optimizerModel", &SkillEvolveRow::optimizer_model, json::optional),
    json::key("gateMetric", &SkillEvolveRow::gate_metric, json::optional),
    json::key("mixedWeight", &SkillEvolveRow::mixed_weight, json::optional),
    json::key("autonomousLr", &SkillEvolveRow::autonomous_lr, json::optional),
    json::key("slowUpdate", &SkillEvolveRow::slow_update, json::optional),
    json::key("dream", &SkillEvolveRow::dream, json::optional))

BASE_JSON_RECORD(ConfigExperimentalPromptSuggestion, "ConfigExperimentalPromptSuggestion",
    json::key("enabled", &ConfigExperimentalPromptSuggestion::enabled, json::optional),
    json::key("variant", &ConfigExperimentalPromptSuggestion::variant, json::optional))

BASE_JSON_RECORD(ConfigExperimentalPersistentRetry, "ConfigExperimentalPersistentRetry",
    json::key("enabled", &ConfigExperimentalPersistentRetry::enabled, json::optional),
    json::key("maxWaitMs", &ConfigExperimentalPersistentRetry::max_wait_ms, json::optional),
    json::key("maxDelayMs", &ConfigExperimentalPersistentRetry::max_delay_ms, json::optional))

BASE_JSON_RECORD(ConfigExperimentalTelemetrySink, "ConfigExperimentalTelemetrySink",
    json::key("endpoint", &SinkRow::endpoint, json::required),
    json::key("headers", &SinkRow::headers, json::optional),
    json::key("mode", &SinkRow::mode, json::optional), json::key("access", &SinkRow::access, json::optional),
    json::key("enabled", &SinkRow::enabled, json::optional),
    json::key("sampleRate", &SinkRow::sample_rate, json::optional))

BASE_JSON_RECORD(ConfigExperimental, "ConfigExperimental",
    json::key("channel", &ExperimentalRow::channel, json::optional),
    json::key("hook", &ExperimentalRow::hook, json::optional),
    json::key("chatMaxRetries", &ExperimentalRow::chat_max_retries, json::optional),
    json::key("disable_paste_summary", &ExperimentalRow::disable_paste_summary, json::optional),
    json::key("skillEvolve", &ExperimentalRow::skill_evolve, json::optional),
    json::key("promptSuggestion", &ExperimentalRow::prompt_suggestion, json::optional),
    json::key("batch_tool", &ExperimentalRow::batch_tool, json::optional),
    json::key("browser_run", &ExperimentalRow::browser_run, json::optional),
    json::key("pluginIsolation", &ExperimentalRow::plugin_isolation, json::optional),
    json::key("persistentRetry", &ExperimentalRow::persistent_retry, json::optional),
    json::key("openTelemetry", &ExperimentalRow::open_telemetry, json::optional),
    json::key("telemetry", &ExperimentalRow::telemetry, json::optional),
    json::key("telemetryEndpoint", &ExperimentalRow::telemetry_endpoint, json::optional),
    json::key("telemetryHeaders", &ExperimentalRow::telemetry_headers, json::optional),
    json::key("telemetryMode", &ExperimentalRow::telemetry_mode, json::optional),
    json::key("telemetrySampleRate", &ExperimentalRow::telemetry_sample_rate, json::optional),
    json::key("telemetrySinks", &ExperimentalRow::telemetry_sinks, json::optional),
    json::key("primary_tools", &ExperimentalRow::primary_tools, json::optional),
    json::key("continue_loop_on_deny", &ExperimentalRow::continue_loop_on_deny, json::optional),
    json::key("verificationGate", &ExperimentalRow::verification_gate, json::optional),
    json::key("finalReview", &ExperimentalRow::final_review, json::optional),
    json::key("contextIndexMaxFiles", &ExperimentalRow::context_index_max_files, json::optional),
    json::key("sessionMemory", &ExperimentalRow::session_memory, json::optional),
    json::key("backgroundCompaction", &ExperimentalRow::background_compaction, json::optional),
    json::key(
        "backgroundCompactionThreshold", &ExperimentalRow::background_compaction_threshold, json::optional),
    json::key("skillSections", &ExperimentalRow::skill_sections, json::optional),
    json::key("mcp_timeout", &ExperimentalRow::mcp_timeout, json::optional),
    json::key("max_images", &ExperimentalRow::max_images, json::optional))

}
