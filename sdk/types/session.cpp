/*
 * Maps the session record and the smaller records inside it to JSON. Reading and writing a Session
 * goes down through these tables: its time, summary, share, revert point and content replacements
 * are converted by their own, while file diffs, permission rules and the permission mode come from
 * types in other headers. The replacement kind is a string enum whose spellings live in its
 * traits, so the table just names the field.
 */
#include <sdk/types/session.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// Key spelling is part of the format and isn't uniform: SessionRevert uses messageID and partID,
// but SessionContentReplacement uses toolUseId. A new optional key leaves existing input readable,
// whereas a new required one makes a session without it fail to read.
BASE_JSON_RECORD(SessionTime, "SessionTime", json::key("created", &SessionTime::created, json::required),
    json::key("updated", &SessionTime::updated, json::required),
    json::key("compacting", &SessionTime::compacting, json::optional),
    json::key("archived", &SessionTime::archived, json::optional))

BASE_JSON_RECORD(SessionSummary, "SessionSummary",
    json::key("additions", &SessionSummary::additions, json::required),
    json::key("deletions", &SessionSummary::deletions, json::required),
    json::key("files", &SessionSummary::files, json::required),
    json::key("diffs", &SessionSummary::diffs, json::optional))

BASE_JSON_RECORD(SessionShare, "SessionShare", json::key("url", &SessionShare::url, json::required))

BASE_JSON_RECORD(SessionRevert, "SessionRevert",
    json::key("messageID", &SessionRevert::message_id, json::required),
    json::key("partID", &SessionRevert::part_id, json::optional),
    json::key("snapshot", &SessionRevert::snapshot, json::optional),
    json::key("diff", &SessionRevert::diff, json::optional))

BASE_JSON_ENUM(SessionContentReplacementKind)

BASE_JSON_RECORD(SessionContentReplacement, "SessionContentReplacement",
    json::key("kind", &SessionContentReplacement::kind, json::required),
    json::key("toolUseId", &SessionContentReplacement::tool_use_id, json::required),
    json::key("replacement", &SessionContentReplacement::replacement, json::required))

BASE_JSON_RECORD(Session, "Session", json::key("id", &Session::id, json::required),
    json::key("projectID", &Session::project_id, json::required),
    json::key("directory", &Session::directory, json::required),
    json::key("parentID", &Session::parent_id, json::optional),
    json::key("summary", &Session::summary, json::optional),
    json::key("share", &Session::share, json::optional), json::key("title", &Session::title, json::required),
    json::key("version", &Session::version, json::required),
    json::key("time", &Session::time, json::required), json::key("cost", &Session::cost, json::optional),
    json::key("permission", &Session::permission, json::optional),
    json::key("permissionMode", &Session::permission_mode, json::optional),
    json::key("contentReplacements", &Session::content_replacements, json::optional),
    json::key("revert", &Session::revert, json::optional))

}
