#pragma once

// What can be attached to a prompt and in which form it travels: the reading and classifying of
// one file, and the pieces it is made of; the chips that show attached and sent files.

#include <app/core/msg.hpp>
#include <app/model/attachment.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace attachments {

// The attachment of the file at `path`, or the sentence that says why it cannot be attached.
// Blocks: runs on a worker thread.
Outcome<model::Attachment> read(std::string const& path);

// The file as it is sent: a picture's data URL made from its file now, within its limit.
// Blocks: runs on a worker thread.
Outcome<qvx_api::FileAttachment> sent(model::Attachment const&);

// The path's last component, or the whole path when it has no normal one.
std::string name_of(std::string_view path);
// The text after the last "."; none when the only "." is the first character, or nothing follows it.
std::optional<std::string> extension_of(std::string_view name);
// "file://" and the percent-encoded absolute path; none for a relative path or one that is not UTF-8.
std::optional<std::string> file_url(std::filesystem::path const& absolute);

}

#include <app/widgets/icons.hpp>
#include <app/widgets/theme.hpp>

#include <ui/element.hpp>

#include <functional>
#include <utility>
#include <vector>

namespace ui {
class App;
class Window;
}
namespace views {
struct Frame;
}

namespace conversation {

// One attachment chip: small and removable in the composer, large and read-only under a sent
// message. An empty file name shows the mime instead.
struct AttachmentChip {
    std::string id;
    std::string mime;
    std::string filename;
    model::FileLook const& look;
    std::function<void(ui::Window&, ui::App&)> on_remove; // empty: no remove button
    bool large = false;
};

// One chip (chips.cpp): a picture (or what stands for one that cannot be decoded) that opens in
// the lightbox, or a kind icon with name and caption; listed in the element list.
ui::AnyElement attachment(views::Frame&, AttachmentChip);
// The chips of a sent message's files; none without any.
std::optional<ui::AnyElement> sent_files(
    views::Frame&, std::string const& message_id, std::vector<model::Part> const& parts);

}

namespace attachments {

// The short kind of a chip's caption: a short extension in upper case, else from the mime.
std::string kind_label(std::string_view mime, std::string_view filename);
// "512 B", "1.5 KB", "10 KB", "5 MB": one decimal below 9.95, none above, no trailing ".0".
std::string size_label(std::uint64_t bytes);
// The start and the end (the extension kept when it is short) joined by "…", at most `max`
// characters; unchanged when it fits or `max` is under 5.
std::string middle_ellipsis(std::string_view text, std::size_t max);
// The chip's icon for the file and its colour.
std::pair<icons::Icon, ui::Hsla> kind_icon(
    std::string_view mime, std::string_view filename, theme::Theme const&);

}
