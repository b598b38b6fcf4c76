#pragma once

// Desktop notifications through the desktop's `notify-send`, run on a short thread of its own so
// the UI thread never waits for it.

#include <app/model/notify.hpp>

#include <string>
#include <vector>

namespace notify {

// The program's argument vector: "notify-send", "-a", "velquin", "--", the title, the body. The
// "--" keeps a title or body that begins with "-" text.
std::vector<std::string> command_of(Notification const&);
// Starts the program on a detached thread named "notify" and returns at once. A program that
// cannot start is one line on standard error; its exit status is not looked at.
void show(Notification const&);

}
