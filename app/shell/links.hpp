#pragma once

// Which links go where: http and https to the built-in browser (outside when it refuses), mailto
// straight outside, anything else only after the user confirmed the full address; a text that
// could be read as an option, or that holds control characters, never.

#include <string_view>

enum class LinkRoute : unsigned char { browser, outside, confirm, refuse };

LinkRoute route_link(std::string_view url);
