#pragma once

#include <ui/geometry.hpp>
#include <ui/input/keystroke.hpp>
#include <ui/style.hpp>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ui {

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward };

struct PressedButtons {
    std::uint8_t bits = 0;
    bool contains(MouseButton b) const { return bits & (1u << unsigned(b)); }
    void set(MouseButton b, bool on)
    {
        if (on)
            bits |= std::uint8_t(1u << unsigned(b));
        else
            bits &= std::uint8_t(~(1u << unsigned(b)));
    }
    bool any() const { return bits != 0; }
};

struct MouseDownEvent {
    MouseButton button = MouseButton::Left;
    Point position;
    Modifiers modifiers;
    int click_count = 1;
};

struct MouseUpEvent {
    MouseButton button = MouseButton::Left;
    Point position;
    Modifiers modifiers;
    int click_count = 1;
};

struct MouseMoveEvent {
    Point position;
    PressedButtons pressed;
    Modifiers modifiers;
};

struct MouseExitEvent { };

// Positive y means the wheel turned up, towards the start of the content.
struct ScrollWheelEvent {
    Point position;
    Point delta;
    bool precise = false; // pixels when true, else lines
    Modifiers modifiers;
    Point pixel_delta(float line_height) const
    {
        return precise ? delta : Point { delta.x * line_height, delta.y * line_height };
    }
};

struct ClickEvent {
    MouseDownEvent down;
    MouseUpEvent up;
};

struct KeyDownEvent {
    Keystroke keystroke;
    bool is_held = false;
};

// Text typed without a key-down of its own: an input method's commit.
struct TextInputEvent {
    std::string text;
};

// An input method's composition; an empty text ends it. The selection is in UTF-16 units of text.
struct CompositionEvent {
    std::string text;
    std::optional<std::pair<std::size_t, std::size_t>> selection;
};

struct FileDropEvent {
    Point position;
    std::vector<std::string> paths;
};

// Files dragged from another program over the window (no pointer events arrive meanwhile).
struct FileDragEvent {
    enum class Phase : std::uint8_t { Enter, Move, Leave };
    Phase phase = Phase::Move;
    Point position;
};

enum class Appearance : std::uint8_t { Light, VibrantLight, Dark, VibrantDark };

struct AppearanceEvent {
    Appearance appearance = Appearance::Light;
};

struct ResizeEvent {
    Size size;
};

struct CloseEvent { };

using PlatformEvent = std::variant<MouseDownEvent, MouseUpEvent, MouseMoveEvent, MouseExitEvent,
    ScrollWheelEvent, KeyDownEvent, TextInputEvent, CompositionEvent, FileDragEvent, FileDropEvent,
    AppearanceEvent, ResizeEvent, CloseEvent>;

enum class DispatchPhase : std::uint8_t { Capture, Bubble };

} // namespace ui
