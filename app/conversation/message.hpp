#pragma once

// The transcript's items and messages: the list's item renderer, a user's prompt with its rows,
// files and actions, a reply's blocks with its footer.

#include <app/model/transcript.hpp>
#include <app/shell/root.hpp>

#include <ui/element.hpp>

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

// Row i of the transcript list: a message, or a stretch of a long reply that goes on in rows of
// its own, or the live tail after the last message; the first row also carries the control that
// loads earlier messages.
ui::AnyElement transcript_item(Root&, std::size_t index, ui::Window&, RootCx&);

// Row `row` of message `index` (0: its first or only one); none when it has nothing to show.
std::optional<ui::AnyElement> message_row(
    Root&, std::size_t index, std::size_t row, theme::Theme const&, ui::Window&, RootCx&);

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
