#pragma once

// The page area of reader mode: the host, the load's status, the title and the page's blocks
// with their links clickable.

#include <app/browser/state.hpp>

#include <ui/element.hpp>

namespace views {
struct Frame;
}

namespace browser {

inline constexpr std::size_t shown_blocks = 600;

ui::AnyElement reader_page(views::Frame&, BrowserState const&);

}
