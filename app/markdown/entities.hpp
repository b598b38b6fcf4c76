#pragma once

// Character references as the parser reports them ("&amp;", "&#35;", "&#x22;"), turned into text.

#include <optional>
#include <string>
#include <string_view>

namespace markdown {

// The text of a named reference, by its name without "&" and ";"; none when HTML has no such name.
std::optional<std::string_view> named_entity(std::string_view name);
// The text a whole reference stands for; an unknown name stays as written, and a number that is no
// character gives U+FFFD.
std::string decode_entity(std::string_view reference);

}
