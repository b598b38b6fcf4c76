// The media side the shell starts: the file pane's pages loaded on a worker, and a picture pasted
// into the composer saved in the run's private folder and attached like a chosen file.

#include <app/shell/root.hpp>

#include <app/core/reply.hpp>
#include <app/core/threads.hpp>
#include <app/files/state.hpp>
#include <app/media/media.hpp>
#include <app/media/pasted.hpp>
#include <app/media/renders.hpp>
#include <app/model/window_state.hpp>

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

namespace {

// A load is known by the file's full path and the path the pane shows, whose answer it carries.
std::string load_key(std::string const& full, std::string const& path)
{
    return full + '\n' + path;
}

}

bool Root::load_media(std::string full, std::string path)
{
    if (!tx())
        return false;
    auto key = load_key(full, path);
    // Opened again while it loads: the answer on its way is for this path too.
    if (media::loading(key))
        return true;
    // The pane shows one file: what it loaded before stops.
    media::end_loads();
    auto load = media::begin_load(key);
    bool started
        = spawn_detached([t = *tx(), full = std::move(full), path = std::move(path), load]() mutable {
              auto pages = media::load(full, path, { load });
              media::finish_load(load);
              // Ended because the pane moved on: nothing to show.
              if (!pages && pages.error().is(base::ErrorKind::cancelled))
                  return;
              t.send(Msg::FileMedia { std::move(pages), path });
          });
    if (!started)
        media::finish_load(load);
    return started;
}

void Root::follow_file_pane()
{
    auto const& open = window_state().file();
    if (window_state().panes().right != model::Pane::file || !open) {
        media::end_loads();
        return;
    }
    auto const& pane = files.pane();
    media::end_loads(load_key(pane.full, open->path));
    // Shown again still loading, its drawing stopped while the pane was closed: drawn anew.
    bool waiting = pane.media && std::holds_alternative<file_pane::MediaLoading>(*pane.media);
    if (waiting && !media::loading(load_key(pane.full, open->path)))
        (void)load_media(pane.full, open->path);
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
