// Opening a file in the file pane: its text read and highlighted, or its pictures loaded, on a
// worker thread; results applied only while they are for the file still open.

#include <app/core/threads.hpp>
#include <app/files/file.hpp>
#include <app/files/files.hpp>
#include <app/model/window_state.hpp>

#include <ui/window.hpp>

namespace files {

// Records the new file before any loading starts, because file_loaded and file_media compare their
// path with it.
void Files::open_file(Services& s, std::string path, std::uint32_t line)
{
    auto full = media::resolve(s.project_dir(), path);
    s.show_pane(model::Pane::file);
    s.window_state().file({}) = model::FileView { path, line, {} };
    m_pane.full = full;
    // Clearing both drops the previous file's content; while both are empty the pane shows its
    // loading message.
    m_pane.lines.reset();
    m_pane.media.reset();
    m_preview = line < 2 && file_pane::is_markdown(path);
    if (!s.tx())
        return;
    bool started = false;
    if (media::kind(path)) {
        m_pane.media = file_pane::MediaLoading {};
        if (!s.load_media(full, path))
            m_pane.media = std::string(no_thread_text);
        return;
    }
    // The worker gets copies and no reference to this object, as it outlives the call.
    started = spawn_detached([t = *s.tx(), full, path]() mutable {
        t.send(Msg::FileLoaded { path, file_pane::load_file(full, path) });
    });
    if (!started)
        m_pane.lines = std::unexpected(base::Error(base::ErrorKind::io, {}, no_thread_text));
}

// A result for a file that has since been replaced is dropped and false returned, leaving the pane
// as it is.
bool Files::file_loaded(Services& s, Msg::FileLoaded& m)
{
    if (!s.window_state().file() || s.window_state().file()->path != m.path)
        return false;
    std::size_t count = 0;
    if (m.result) {
        s.window_state().file({})->text = std::move(m.result->text);
        count = m.result->lines ? m.result->lines->size() : 0;
        m_pane.lines = std::move(m.result->lines);
    } else {
        s.window_state().file({})->text.clear();
        m_pane.lines = std::unexpected(std::move(m.result).error());
    }
    // Part of the preview cache's key, so a reload of the same path is parsed afresh.
    ++m_pane.loads;
    // The list must know its new row count before it is told where to scroll; a failed load resets
    // it to 0.
    m_pane.source.reset(count);
    m_pane.source.scroll_to({ file_pane::first_row(s.window_state().file()->line, count), 0 });
    s.mark_snapshot_stale();
    return true;
}

bool Files::file_media(Services& s, Msg::FileMedia& m)
{
    if (!s.window_state().file() || s.window_state().file()->path != m.path)
        return false;
    if (m.result)
        m_pane.media = file_pane::shown_pages(std::move(*m.result));
    else
        m_pane.media = m.result.error().text();
    return true;
}

}

std::vector<file_pane::ShownPage> file_pane::shown_pages(std::vector<media::Page> pages)
{
    std::vector<ShownPage> shown;
    shown.reserve(pages.size());
    // Bytes and format are moved out of each page, which is why the pages are taken by value.
    for (auto& page : pages)
        shown.push_back({ page.width, page.height,
            ui::ImageBytes::create(std::move(page.bytes), std::move(page.format)), page.of });
    return shown;
}
