#pragma once

// Free functions over session lists and the session ids that server events carry.

#include <api/event.hpp>
#include <api/session.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace model {

// One list from the per-folder lists; the first occurrence of an id wins.
std::vector<qvx_api::Session> merge_sessions(std::vector<std::vector<qvx_api::Session>> const&);

// The first id at "sessionID", "info.sessionID", "part.sessionID", "info.id"; it points into the event.
std::optional<std::string_view> event_session_id(qvx_api::Event const& event);
// The session an idle status or "session.idle" names, when not empty.
std::optional<std::string> idle_session_id(qvx_api::Event const& event);
// The session a "session.deleted" names.
std::optional<std::string> deleted_session_id(qvx_api::Event const& event);
// The session an update says was archived.
std::optional<std::string> archived_session_id(qvx_api::Event const& event);
// A status's word ("idle", "busy", "retry"); an unknown status's own "type" when that is a text.
std::optional<std::string_view> status_word(velquin::types::SessionStatus const&);

}
