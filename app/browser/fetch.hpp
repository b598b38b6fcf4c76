#pragma once

// Reader mode: a page fetched over HTTP on a thread of its own and read into text blocks
// (reader.hpp), for when no web view can be shown.

#include <app/browser/state.hpp>
#include <app/core/msg.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace browser {

// What the fetch sends and accepts.
inline constexpr char const* user_agent = "velquin-desktop/0.1.3";
inline constexpr std::size_t body_limit = 2 * 1024 * 1024;
inline constexpr long max_redirects = 5;
inline constexpr long time_limit_s = 10;
inline constexpr std::size_t text_lines = 3000;

// GET the page and read it: HTML into blocks, text as one preformatted block, anything else as a
// summary line; an error text on failure. Blocking.
Outcome<Page> fetch_page(std::string const& url);
// `fetch_page` on a detached thread that sends one `Msg::BrowserLoaded` and ends.
void start_fetch(std::string url, std::uint64_t tab, std::uint64_t seq, std::optional<MsgTx> tx);

}
