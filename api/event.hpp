#pragma once

// The engine's events as the application takes them: the SDK's typed event, switched on by its
// alternative, and the application's records of what an event carries, made field by field from
// the SDK's records. An event or record the SDK could not read is its Unknown alternative, the
// engine's JSON as sent.

#include <api/message.hpp>
#include <api/permission.hpp>
#include <api/question.hpp>
#include <api/session.hpp>
#include <api/todo.hpp>

#include <sdk/types/event.hpp>

#include <optional>
#include <vector>

namespace qvx_api {

using Event = velquin::types::Event;

Session session_of(velquin::types::Session const&);
// A message the SDK could not read is read from its JSON; nothing when that fails too.
std::optional<MessageInfo> message_info_of(velquin::types::Message const&);
PermissionRequest request_of(velquin::types::PermissionRequest const&);
QuestionRequest request_of(velquin::types::QuestionRequest const&);
std::vector<Todo> todos_of(std::vector<velquin::types::Todo> const&);

}
