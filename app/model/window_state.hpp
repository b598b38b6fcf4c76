#pragma once

// The window's own record in the view model: the right pane and the rail, the focused control, the
// side areas' layout, the file pane, the clipboard and terminal text the snapshot shows, the frames'
// summary, the keep-awake hold and the intro. Each field has one writer outside the view model,
// which holds the passkey of its mutator.

#include <app/model/pane.hpp>
#include <app/model/perf.hpp>
#include <app/model/settings.hpp>
#include <app/model/text_record.hpp>

#include <base/badge.hpp>

#include <cstdint>
#include <optional>
#include <string>

class Services;
struct Root;
namespace files {
class Files;
}
namespace intro {
class Intro;
}
namespace resize {
struct Resizing;
}

namespace model {

struct Focus {
    std::optional<std::string> id;
};

struct FileView {
    std::string path;
    std::uint32_t line = 1;
    std::string text;
};

struct Panes {
    Pane right = Pane::none;
    bool rail = true;
};

struct IntroState {
    bool seen = false;
    bool playing = false;
    bool calm = false;
};

class WindowState {
public:
    // The right pane and the rail, which every region reads: the services alone write them.
    Panes const& panes() const { return m_panes; }
    void set_panes(base::Badge<Services>, Panes panes) { m_panes = panes; }
    // The focused control, which the snapshot and the keyboard read: the services alone write it.
    Focus const& focus() const { return m_focus; }
    void set_focus(base::Badge<Services>, Focus focus) { m_focus = std::move(focus); }
    // The file pane's path, line and text: the files room opens it and fills in what it loaded.
    std::optional<FileView> const& file() const { return m_file; }
    std::optional<FileView>& file(base::Badge<files::Files>) { return m_file; }
    // The text last copied and the active terminal's screen, which the shell writes for the
    // snapshot.
    Text const& clipboard() const { return m_clipboard; }
    void set_clipboard(base::Badge<Root>, std::string text) { m_clipboard.text = std::move(text); }
    TerminalState const& terminal() const { return m_terminal; }
    void set_terminal(base::Badge<Root>, std::string text) { m_terminal.text = std::move(text); }
    settings::Layout const& layout() const { return m_layout; }
    // A side area's width after a drag (resize.cpp).
    void store_width(resize::Resizing const&, float width);
    // The frames' summary and whether the machine is kept awake, which the root writes as it
    // publishes.
    perf::Perf const& perf() const { return m_perf; }
    void set_perf(base::Badge<Root>, perf::Perf perf) { m_perf = perf; }
    bool keep_awake() const { return m_keep_awake; }
    void set_keep_awake(base::Badge<Root>, bool held) { m_keep_awake = held; }
    // Whether the intro was seen and plays: the intro's own steps write it.
    IntroState const& intro() const { return m_intro; }
    IntroState& intro(base::Badge<intro::Intro>) { return m_intro; }

private:
    friend struct Testing; // the tests' and the screens' way to set a field directly
    friend struct ViewModel; // which restores the layout and the intro from the stored settings

    Panes m_panes;
    Focus m_focus;
    std::optional<FileView> m_file;
    Text m_clipboard;
    TerminalState m_terminal;
    settings::Layout m_layout;
    perf::Perf m_perf;
    bool m_keep_awake = false;
    IntroState m_intro;
};

}
