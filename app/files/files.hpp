#pragma once

// The file pane: a file of the project opened at a line, its text read and highlighted or its
// pictures loaded on a worker, and the pane that shows the source, the markdown preview or the
// pages. Which file is open (path, line, text) is the view model's (`model::FileView`); the pane
// keeps what it loaded of it.

#include <app/core/msg.hpp>
#include <app/core/services.hpp>
#include <app/files/state.hpp>

#include <ui/element.hpp>

#include <cstdint>
#include <string>

namespace theme {
struct Theme;
}

namespace files {

class Files {
public:
    // Opens the file (relative to the active folder, or "~/") in the pane at the line; a markdown
    // file asked at its top shows its preview.
    void open_file(Services&, std::string path, std::uint32_t line);
    // A load's answer, applied only while it is for the file still open: false when dropped.
    bool file_loaded(Services&, Msg::FileLoaded&);
    bool file_media(Services&, Msg::FileMedia&);

    // The markdown preview shows rather than the source.
    bool preview() const { return m_preview; }
    void set_preview(bool preview) { m_preview = preview; }
    file_pane::State const& pane() const { return m_pane; }

    // The pane: the file's tab, its path row and its body.
    ui::AnyElement render(Services&, ui::Window&, RootCx&);

private:
    struct Shown;

    Shown shown_file(Services const&) const;
    ui::AnyElement source_list(Services const&, file_pane::Lines const&, theme::Theme const&);
    ui::AnyElement file_tab(Services&, Shown const&, theme::Theme const&);
    ui::AnyElement title_row(Services&, Shown const&, theme::Theme const&);
    ui::AnyElement view_toggles(Services&, theme::Theme const&);
    ui::AnyElement path_row(Services&, Shown const&, theme::Theme const&);
    ui::AnyElement preview_body(Services&, Shown const&, theme::Theme const&);
    ui::AnyElement body(Services&, Shown const&, theme::Theme const&);

    file_pane::State m_pane;
    bool m_preview = false;
};

}
