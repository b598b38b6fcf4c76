#pragma once

// One blocking GET through libcurl, for the update's feed and package and the reader's pages: TLS
// verified against the system's roots, redirects followed to http or https only, the reply's status,
// reason, Content-Type and Content-Length read from its last response, and the body handed to a sink
// as it streams.

#include <base/error.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct Request {
    std::string url;
    std::vector<std::string> headers;
    long connect_timeout_ms = 0; // 0: curl's own
    long total_timeout_ms = 0; // 0: none
    long stall_timeout_s = 0; // a read that waits longer fails; 0: none
    // A file of certificates to trust instead of the system's (tests' own authority).
    std::optional<std::string> ca_file;
    long max_redirects = 5;
};

// What the sink sees before the first byte of the body, from the last response's head.
struct Head {
    long status = 0;
    std::string reason; // the status line's text after the code, trimmed
    std::optional<std::string> content_length;
    std::optional<std::string> content_type;
};

struct Sink {
    // Called once, before any body; false stops the transfer (the caller keeps why).
    std::function<bool(Head const&)> on_head;
    // Each piece of the body; false stops the transfer.
    std::function<bool(std::string_view)> on_body;
};

struct Outcome {
    bool started = false; // the client could start
    bool completed = false; // the transfer ended without an error of its own
    bool stopped = false; // a sink said stop
    bool headed = false; // the head reached the sink
    bool cut_short = false; // the peer closed before the Content-Length it announced
    bool receiving = false; // the failure came while the body was read
    long status = 0; // the last response's status, 0 when none came
    std::string effective_url; // the address last asked, after redirects
    std::string error; // curl's text when not completed
    base::ErrorKind kind = base::ErrorKind::other; // what the failure was, when not completed
};

Outcome get(Request const&, Sink&);

}
