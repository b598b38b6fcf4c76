// The media side the shell starts: the file pane's pages loaded on a worker, and a picture pasted
// into the composer saved in the run's private folder and attached like a chosen file.

#include <app/shell/root.hpp>

#include <app/core/reply.hpp>
#include <app/core/threads.hpp>
#include <app/media/media.hpp>
#include <app/media/pasted.hpp>

#include <ui/window.hpp>

namespace {

std::optional<model::PictureFormat> pasted_format(std::string_view name)
{
    using F = model::PictureFormat;
    struct Named {
        std::string_view name;
        F format;
    };
    static constexpr Named formats[] = { { "png", F::png }, { "jpeg", F::jpeg }, { "jpg", F::jpeg },
        { "webp", F::webp }, { "gif", F::gif }, { "svg", F::svg }, { "bmp", F::bmp }, { "tiff", F::tiff } };
    for (auto const& f : formats)
        if (f.name == name)
            return f.format;
    return std::nullopt;
}
}

bool Root::load_media(std::string full, std::string path)
{
    if (!tx())
        return false;
    return spawn_detached([t = *tx(), full = std::move(full), path = std::move(path)]() mutable {
        t.send(Msg::FileMedia { media::load(full, path), path });
    });
}

bool Root::paste_picture(ui::Window& w, RootCx& cx)
{
    auto field = composer.focus_handle(cx.app());
    if (!field || !field->is_focused(w))
        return false;
    auto item = cx.app().read_clipboard_item();
    // Text on the clipboard is the field's to paste, whatever else is there.
    if ((item.text && !item.text->empty()) || !item.picture)
        return false;
    auto format = pasted_format(item.picture->format);
    if (!format)
        return false;
    auto number = media::pasted_count.fetch_add(1);
    auto folder = media::pasted_folder();
    auto saved = folder ? media::save_pasted_picture(*format, item.picture->bytes, *folder, number)
                        : std::unexpected(std::move(folder).error());
    if (!saved)
        show_toast(saved.error().text(), w, cx);
    else
        conversation::Composer::attach_file(
            *this, saved->native(), reply_channel().first, conversation::Composer::Refused::removed);
    publish(w, cx);
    return true;
}
