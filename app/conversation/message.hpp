#pragma once

// What the transcript's items and messages are made of and measured by: a user's prompt's rows,
// the room between items, the texts a message copies, and the page limits.

#include <app/model/transcript.hpp>

#include <ui/element.hpp>
#include <ui/geometry.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace transcript {

// One selectable row per part of a user message that is not a file, in part order; a row's id is
// "user-" + message id + "-" + the part's position among all parts.
std::vector<ui::AnyElement> user_text_rows(
    std::string_view message_id, std::span<model::Part const> parts, ui::Hsla selection);

// The room above item i of a transcript: 30 px for the first item, 19 px between two replies,
// 22.5 px otherwise (the tail counts as neither).
float item_gap(std::span<model::Message const> transcript, std::size_t index);

// The texts of the message's text parts, in order, with the separator between them.
std::string joined_texts(model::Message const&, std::string_view separator);
// The text the copy buttons copy: the message's text parts joined with a blank line.
std::string copy_text_of(model::Message const&);

}

namespace transcript {

// The message limit of the page after `shown` messages: four times as many (at least 800), all
// of them from 2,000 on.
std::uint64_t next_limit(std::size_t shown);

}
