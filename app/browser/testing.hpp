#pragma once

// The tests' and the screens' way into the room's records, for a page state set directly that no
// page event would leave.

#include <app/browser/tabs.hpp>

namespace browser {

struct Testing {
    static std::optional<BrowserState>& front(Tabs& room) { return room.m_front; }
};

}
