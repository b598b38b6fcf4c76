#pragma once

// Read-only text selected with the mouse across many text elements, as in a document, and copied
// with Ctrl+C. A per-thread registry records where every selectable run was painted.

#include <ui/element.hpp>
#include <ui/input/event.hpp>
#include <ui/text/shaper.hpp>
#include <ui/text_element.hpp>
#include <ui/window.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// `select` would collide with the POSIX function.
namespace select_ {

struct Endpoint {
    std::string run;
    std::size_t offset = 0;
    friend bool operator==(Endpoint const&, Endpoint const&) = default;
};

struct Painted {
    std::string id;
    std::string text;
    ui::Hitbox hit;
    std::string_view group;
    std::shared_ptr<ui::TextLayout> layout;
};

struct State {
    std::optional<Endpoint> anchor;
    std::optional<Endpoint> focus;
    std::vector<Painted> painted; // of the frame being drawn, then of the last frame
    std::unordered_map<std::string, std::size_t> order; // paint order of the frame before
    bool dragging = false;
    std::vector<std::string> own_copy_key; // groups whose element takes Ctrl+C itself
};

// The UI thread's registry.
State& state();

// At the start of every frame, before any run paints.
void begin_frame();
// The press, move and release listeners, once per frame, during paint.
void listen(ui::Window& window);
// An invisible element whose paint calls listen: the root view adds it once per frame.
ui::AnyElement listeners();
// Copy (Ctrl+C) and Escape, installed once: the copied text goes to `copy`.
using CopyFn = std::function<void(std::string text, ui::Window&, ui::App&)>;
void intercept(ui::KeyDownEvent const& e, ui::Window& window, ui::App& cx, CopyFn const& copy);
void install(ui::App& cx, CopyFn copy);

std::optional<std::pair<Endpoint, Endpoint>> ordered(State const& s);
bool has_selection();
// A group whose element takes Ctrl+C as a key of its own (a terminal's interrupt): a selection in it
// is left to that element to copy, by a chord of its own, with `selected_in`.
void keep_copy_key(std::string_view group);
// The selection's text when the selection lies in that group.
std::optional<std::string> selected_in(std::string_view group);
// The text of the selection in reading order, one run per line, thin spaces removed.
std::string selected_text(State const& s);

// The runs of a text with this run's selected part on the highlight colour.
std::vector<ui::TextRun> text(
    std::string const& id, std::string const& text, std::vector<ui::TextRun> runs, ui::Hsla highlight);

// One selectable run: styled text that registers where it was painted.
class Selectable final : public ui::Element {
public:
    // The child draws the text and fills the layout (a text element, or an interactive text's links).
    static Selectable new_(std::string id, std::string_view group, std::string text,
        std::shared_ptr<ui::TextLayout> layout, ui::AnyElement child);
    static Selectable styled(std::string id, std::string_view group, std::string text,
        std::optional<std::vector<ui::TextRun>> runs, ui::Hsla highlight);

    ui::LayoutId request_layout(ui::Window& window, ui::App& cx) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& cx) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& cx) override;

private:
    Selectable() = default;
    std::string m_id;
    std::string_view m_group;
    std::string m_text;
    std::shared_ptr<ui::TextLayout> m_layout;
    std::optional<std::vector<ui::TextRun>> m_runs;
    std::optional<ui::Hsla> m_highlight; // styled: the child is built at layout, with the inherited style
    ui::AnyElement m_child;
    std::optional<ui::Hitbox> m_hit;
};

}
