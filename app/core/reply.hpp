#pragma once

// Reply channels: a waiting thread (an automation connection, a history search caller) hands the
// UI thread the sending end; the UI thread answers with exactly one value. Sending to a receiver
// that has gone does nothing.

#include <base/channel.hpp>
#include <base/json/value.hpp>

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

// The answer of a command or a request: {"ok": true, ...} or {"ok": false, "error": text}.
using Reply = base::Sender<base::json::Value>;
using ReplyRx = base::Receiver<base::json::Value>;
// A reply without a value: "done".
using Signal = base::Sender<std::monostate>;
using SignalRx = base::Receiver<std::monostate>;

inline std::pair<Reply, ReplyRx> reply_channel()
{
    return base::channel<base::json::Value>();
}
inline std::pair<Signal, SignalRx> signal_channel()
{
    return base::channel<std::monostate>();
}

// Sends the one value; a vanished receiver swallows it.
inline void answer(Reply& reply, base::json::Value value)
{
    reply.send(std::move(value));
}
inline void answer(std::optional<Reply>& reply, base::json::Value value)
{
    if (reply)
        reply->send(std::move(value));
}

// The failure value of a command: {"ok": false, "error": text}, keys in that order.
base::json::Value err(std::string_view message);
// {"ok": true}.
base::json::Value ok();
