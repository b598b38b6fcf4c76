// Opening a file in the file pane: its text read and highlighted, or its pictures loaded, on a
// worker thread; results applied only while they are for the file still open.

#include <app/changes/file.hpp>
#include <app/core/threads.hpp>
#include <app/shell/root.hpp>

#include <ui/window.hpp>

void Root::open_file(std::string path, std::uint32_t line)
{
    // Workers read the resolved path, while the model and the messages keep the path as it was
    // given; results are matched by the latter.
    auto full = media::resolve(project_dir(), path);
    model.panes.right = "file";
    model.file = model::FileView { path, line, {} };
    // Both earlier results are dropped at once, so the pane can't show the previous file's content
    // under the new name.
    file_pane.full = full;
    file_pane.lines.reset();
    file_pane.media.reset();
    file_preview = line < 2 && file_pane::is_markdown(path);
    if (!tx)
        return;
    bool started = false;
    if (media::kind(path)) {
        file_pane.media = file_pane::MediaLoading {};
        // The thread outlives this call, so it holds its own copies of the sender and both paths.
        started = spawn_detached([t = *tx, full, path]() mutable {
            t.send(Msg::FileMedia { media::load(full, path), path });
        });
        // Without a thread no message will ever arrive, so the loading state gives way to an error
        // text.
        if (!started)
            file_pane.media = std::string(no_thread_text);
        return;
    }
    started = spawn_detached([t = *tx, full, path]() mutable {
        t.send(Msg::FileLoaded { path, file_pane::load_file(full, path) });
    });
    if (!started)
        file_pane.lines = std::unexpected(std::string(no_thread_text));
}

bool Root::file_loaded(Msg::FileLoaded& m)
{
    // A late result for a file that is no longer open is dropped, and false reports that nothing
    // changed.
    if (!model.file || model.file->path != m.path)
        return false;
    // Stays 0 when reading failed, which empties the list below.
    std::size_t count = 0;
    if (m.result) {
        model.file->text = std::move(m.result->text);
        // Counted before the lines are moved away on the next step.
        count = m.result->lines ? m.result->lines->size() : 0;
        file_pane.lines = std::move(m.result->lines);
    } else {
        model.file->text.clear();
        file_pane.lines = std::unexpected(std::move(m.result.error()));
    }
    ++file_pane.loads;
    // The list gets its new length first; the scroll target is worked out from that same count.
    file_pane.source.reset(count);
    file_pane.source.scroll_to({ file_pane::first_row(model.file->line, count), 0 });
    snapshot_stale = true;
    return true;
}

bool Root::file_media(Msg::FileMedia& m)
{
    if (!model.file || model.file->path != m.path)
        return false;
    if (m.result)
        file_pane.media = file_pane::shown_pages(std::move(*m.result));
    else
        file_pane.media = std::move(m.result.error());
    return true;
}

std::vector<file_pane::ShownPage> file_pane::shown_pages(std::vector<media::Page> pages)
{
    // The pages were passed by value, so their bytes are moved into the images and not copied.
    std::vector<ShownPage> shown;
    shown.reserve(pages.size());
    for (auto& page : pages)
        shown.push_back({ page.width, page.height,
            ui::ImageBytes::create(std::move(page.bytes), std::move(page.format)) });
    return shown;
}
