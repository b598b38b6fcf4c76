#pragma once

// Standard Base64 (RFC 4648: "+" and "/", "=" padding, no line breaks) for every layer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base::base64 {

std::string encode(std::span<std::uint8_t const> bytes);
std::string encode(std::string_view bytes);
// Strict: padding required where the length needs it, no other character, no non-zero bits
// past the last byte; nothing when the text is not that.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}
