#pragma once

#include <ui/clock.hpp>
#include <ui/error.hpp>
#include <ui/geometry.hpp>
#include <ui/input/event.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ui {

class Scene;
class RasterImage;

// Where assets (icons, pictures) come from; the app registers one at creation.
class AssetSource {
public:
    virtual ~AssetSource() = default;
    virtual std::optional<std::span<std::uint8_t const>> load(std::string const& path) const = 0;
    virtual std::vector<std::string> list(std::string const& prefix) const = 0;
    // The mask of an icon made ahead (at build time) at a size in device pixels, a byte of coverage
    // a pixel, row after row with no padding: the frame takes it before making one. Empty when none
    // was made.
    virtual std::span<std::uint8_t const> mask(std::string const& path, int width, int height) const
    {
        (void)path, (void)width, (void)height;
        return {};
    }
};

struct WindowOptions {
    Size size { 1280, 820 };
    Size min_size { 900, 600 };
    std::string title;
    std::string app_id;
    // Run once the window is on the screen, before its surface and appearance are read: the work
    // its map need not wait for, and the threads, since a process with one thread makes and maps the
    // window sooner.
    std::function<void()> mapped;
};

// A hosted child window (a foreign toolkit's X11 window) and the keyboard focus across its border.
class X11Host {
public:
    virtual ~X11Host() = default;
    virtual std::uint64_t window_id() const = 0;
    virtual void* display() const = 0; // the Display* the main window lives on
    // Shows the child at a logical rectangle of the content area; none moves it out of sight.
    virtual void place_child(std::uint64_t child, std::optional<Bounds> logical) = 0;
    virtual void give_focus(std::uint64_t child) = 0;
    virtual void take_focus() = 0;
};

// One window of a backend: it presents Scenes and hands every input to the core as a PlatformEvent.
class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    virtual Size content_size() const = 0;
    virtual float scale_factor() const = 0;
    virtual void present(Scene const& scene) = 0;
    // Readies what the first present draws into, while that frame's fonts may still be looked up on
    // other threads; called once, right before it.
    virtual void prepare_first_frame() { }
    // The device pixels the last present redrew, and the surface's.
    virtual std::pair<std::size_t, std::size_t> last_damage() const { return { 0, 0 }; }
    // What the window shows, in device pixels.
    virtual std::expected<std::shared_ptr<RasterImage const>, Error> screenshot() = 0;
    virtual void set_cursor(CursorStyle) { }
    virtual Appearance appearance() const { return Appearance::Light; }
    // Where an input method shows its candidates, in logical window coordinates.
    virtual void set_ime_area(Bounds) { }
    // Drops the composition the input method holds (focus left the editor mid-composition).
    virtual void reset_composition() { }
    virtual X11Host* x11() { return nullptr; }
    // Raised above the desktop's other windows, with the keyboard focus.
    virtual void activate() { }
    // Whether the window holds the desktop's keyboard focus (true where that cannot be told).
    virtual bool is_active() const { return true; }
};

// A clipboard entry: its text and its first picture, if any.
struct ClipboardPicture {
    std::string format; // png, jpeg, webp, gif, bmp, tiff or svg
    std::vector<std::uint8_t> bytes;
};

struct ClipboardItem {
    std::optional<std::string> text;
    std::optional<ClipboardPicture> picture;
};

struct PathPromptOptions {
    bool files = true;
    bool directories = false;
    bool multiple = false;
    std::string prompt_label;
};

// What a path prompt answers: the chosen paths, a cancel, a platform error, or nothing (the prompt
// went away without an answer).
struct PathsChosen {
    std::vector<std::string> paths;
};
struct PromptCancelled { };
struct PromptFailed {
    Error error;
};
struct PromptDropped { };
using PathPromptAnswer = std::variant<PathsChosen, PromptCancelled, PromptFailed, PromptDropped>;

// Hands each event a backend collected to the core.
using EventSink = std::function<void(PlatformEvent const&)>;

// A backend: the clock, the wait for work, windows, the clipboard and the desktop's services.
class Platform {
public:
    virtual ~Platform() = default;
    virtual Clock& clock() = 0;
    virtual std::expected<std::unique_ptr<PlatformWindow>, Error> open_window(WindowOptions const&) = 0;
    virtual void write_clipboard(std::string text) = 0;
    virtual std::optional<std::string> read_clipboard() = 0;
    virtual ClipboardItem read_clipboard_item() { return { read_clipboard(), std::nullopt }; }

    // Waits for input, a wake-up or the deadline, whichever comes first, and hands what arrived to sink.
    virtual void wait_for_events(std::optional<Instant> deadline, EventSink const& sink) = 0;
    // Interrupts wait_for_events; any thread may call it.
    virtual void wake() { }

    // Hands a URL or a path to the desktop's opener, detached. A failure goes to standard error
    // and, when set, to `failed` with its reason; `failed` may run on any thread.
    virtual void open_url(std::string const& url, std::function<void(std::string)> failed) = 0;
    // Answers through done, on the UI thread; absent at once when the platform has no prompt.
    virtual void prompt_for_paths(
        PathPromptOptions const& options, std::function<void(PathPromptAnswer)> done)
        = 0;
};

} // namespace ui
