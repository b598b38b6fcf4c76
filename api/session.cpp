/*
 * Binds the JSON keys of the session records to their members and settles what an absent key does:
 * a required one fails the read, a defaulted one keeps the member's initial value, and an optional
 * one leaves the member empty.
 */
#include <api/record.hpp>
#include <api/session.hpp>

namespace qvx_api {

using base::json::defaulted;
using base::json::key;
using base::json::optional;
using base::json::required;

// Key order is also the order of the array form, so [1,2] reads as created 1, updated 2.
QVX_API_RECORD(SessionTime, "qvx_api::SessionTime", key("created", &SessionTime::created, defaulted),
    key("updated", &SessionTime::updated, defaulted))

QVX_API_RECORD(SessionRevert, "qvx_api::SessionRevert",
    key("messageID", &SessionRevert::message_id, required), key("partID", &SessionRevert::part_id, optional))

QVX_API_RECORD(Session, "qvx_api::Session", key("id", &Session::id, required),
    key("title", &Session::title, defaulted), key("directory", &Session::directory, defaulted),
    key("parentID", &Session::parent_id, optional), key("time", &Session::time, defaulted),
    key("permissionMode", &Session::permission_mode, optional), key("revert", &Session::revert, optional))
QVX_API_LIST(Session, "qvx_api::Session")

}
