#pragma once

// The watch over the page processes' memory. WebKit measures a page's memory on the page's own
// main loop, which a script allocating in a loop never lets run: the watch reads each page
// process's memory from /proc on a thread of its own and ends the one that passes the limit.

#include <cstdint>

namespace webview::linux_ {

// Starts the watch, once: a page process (a WebKitWebProcess below this one) whose own resident
// memory, its pages not backed by files, passes `limit_mb` is killed.
void watch_page_memory(std::uint32_t limit_mb);
// A page process ended: whether the watch ended it (each kill answers once).
bool take_memory_kill();

}
