/*
 * Ties JSON keys to the members of the agent and command records, for single values and for lists.
 */
#include <api/agent.hpp>
#include <api/record.hpp>

namespace qvx_api {

using base::json::defaulted;
using base::json::key;
using base::json::optional;
using base::json::required;

// A `defaulted` key may be absent but not null, while an `optional` one takes both. Order matters
// too: a JSON array fills the members by position.
QVX_API_RECORD(Agent, "qvx_api::Agent", key("name", &Agent::name, required),
    key("description", &Agent::description, optional), key("mode", &Agent::mode, defaulted),
    key("hidden", &Agent::hidden, defaulted))
QVX_API_LIST(Agent, "qvx_api::Agent")

QVX_API_RECORD(CommandInfo, "qvx_api::CommandInfo", key("name", &CommandInfo::name, required),
    key("description", &CommandInfo::description, optional),
    key("argumentHint", &CommandInfo::argument_hint, optional), key("skill", &CommandInfo::skill, defaulted),
    key("plugin", &CommandInfo::plugin, optional))
QVX_API_LIST(CommandInfo, "qvx_api::CommandInfo")

}
