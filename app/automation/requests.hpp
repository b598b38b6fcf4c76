#pragma once

// What each automation request does: "ping", "state", "wait", "action", "elements".

#include <app/automation/ui_link.hpp>

#include <base/json/value.hpp>

#include <chrono>
#include <cstddef>
#include <functional>

namespace automation::unix_ {

// How long a connection waits for the UI thread to answer one request.
struct Limits {
    std::chrono::milliseconds ui_answer { 10000 };
    std::chrono::milliseconds wait_poll { 25 };
    // The longest a "wait" waits, whatever its "timeoutMs" asks for.
    std::chrono::milliseconds longest_wait { std::chrono::minutes(10) };
    // The most connections served at once (a thread and two descriptors each); one more is
    // answered with a refusal and closed, so that clients left open never take from the window
    // the descriptors and threads it needs.
    std::size_t connections = 64;
};

// True once the client that sent the request has closed its end.
using PeerGone = std::function<bool()>;

// The reply to one parsed request line. A "wait" stops early once `peer_gone` says so: nobody is
// left to read its answer.
base::json::Value handle(
    base::json::Value const& request, UiLink& ui, Limits const& limits = {}, PeerGone const& peer_gone = {});

// Asks the UI thread for a fresh snapshot and waits for it, up to the limit; a refused
// ask, a time-out or an answer channel dropped unanswered all just end the wait.
void fresh(UiLink& ui, Limits const& limits = {});

}
