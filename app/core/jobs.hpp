#pragma once

// What the worker jobs share: the folder clients of a listing, the session listing itself,
// error texts, and starting a job without ever aborting the program.

#include <app/core/msg.hpp>

#include <api/client.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace model {
struct RetryTarget;
}

namespace jobs {

// The error's own text (its causes are already part of it).
std::string text(qvx_api::Error const&);

// What a prompt, a command or a session start sets going is told on the event stream only to
// the streams open at the time: a job waits, at most `stream_wait`, for it to be connected, and
// the window shows it as sending meanwhile. Then it goes on either way; false when the stream
// still is not connected.
inline constexpr std::chrono::seconds stream_wait { 15 };
bool await_stream(qvx_api::Client const&, MsgTx&);

// The sessions of every folder client, merged in folder order, then each always-listed id
// that no folder listed, asked for by id; none when no folder answered with a list.
std::optional<std::vector<qvx_api::Session>> list_sessions(
    std::vector<qvx_api::Client> const& folders, std::vector<std::string> const& always);

// The session's messages from the server, as the SDK's records.
base::Expected<qvx_api::MessageList> messages_of(qvx_api::Client const&, std::string const& session_id);

}

namespace jobs {

// The jobs the command executor starts itself; false when no thread could start.
bool rename(qvx_api::Client, std::string id, std::string title, MsgTx);
// The worktree is removed with a session the engine deleted when `remove` says so; a refused
// deletion gives its record back either way.
enum class Worktree : std::uint8_t { keep, remove };
bool delete_session(qvx_api::Client, std::string id, std::optional<settings::SavedWorktree>, Worktree, MsgTx);
// Asks the engine to stop the session's turn; `Msg::Stopped` says whether it did, within a few
// seconds however the engine is.
bool stop(qvx_api::Client, std::string id, MsgTx, std::optional<Reply> reply = std::nullopt);
bool retry(qvx_api::Client, model::RetryTarget, std::optional<qvx_api::ModelRef>,
    std::optional<std::string> agent, MsgTx);
bool send_now(qvx_api::Client, std::string id, std::string oldest, std::string text,
    std::vector<qvx_api::FileAttachment>, std::optional<qvx_api::ModelRef>, std::optional<std::string> agent,
    MsgTx);

}
