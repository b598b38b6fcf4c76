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

namespace views {
struct Frame;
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
    ui::AnyElement render(views::Frame&);

private:
    struct Shown;

    Shown shown_file(Services const&) const;
    ui::AnyElement source_list(views::Frame&, file_pane::Lines const&);
    ui::AnyElement file_tab(views::Frame&, Shown const&);
    ui::AnyElement title_row(views::Frame&, Shown const&);
    ui::AnyElement view_toggles(views::Frame&);
    ui::AnyElement path_row(views::Frame&, Shown const&);
    ui::AnyElement preview_body(views::Frame&, Shown const&);
    ui::AnyElement body(views::Frame&, Shown const&);

    file_pane::State m_pane;
    bool m_preview = false;
};

}
