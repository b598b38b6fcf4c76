#pragma once

#include <ui/clock.hpp>
#include <ui/error.hpp>
#include <ui/geometry.hpp>
#include <ui/input/event.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ui {

class Scene;

// Where assets (icons, pictures) come from; the app registers one at creation.
class AssetSource {
public:
    virtual ~AssetSource() = default;
    virtual std::optional<std::span<std::uint8_t const>> load(std::string const& path) const = 0;
    virtual std::vector<std::string> list(std::string const& prefix) const = 0;
};

struct WindowOptions {
    Size size { 1280, 820 };
    Size min_size { 900, 600 };
    std::string title;
    std::string app_id;
};

enum class Appearance : std::uint8_t { Light, VibrantLight, Dark, VibrantDark };

// One window of a backend: it presents Scenes and hands every input to the core as a PlatformEvent.
class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    virtual Size content_size() const = 0;
    virtual float scale_factor() const = 0;
    virtual void present(Scene const& scene) = 0;
    virtual void set_cursor(CursorStyle) { }
    virtual Appearance appearance() const { return Appearance::Light; }
};

// A backend: the clock, the wait for work, windows and the clipboard.
class Platform {
public:
    virtual ~Platform() = default;
    virtual Clock& clock() = 0;
    virtual std::expected<std::unique_ptr<PlatformWindow>, Error> open_window(WindowOptions const&) = 0;
    virtual void write_clipboard(std::string text) = 0;
    virtual std::optional<std::string> read_clipboard() = 0;
};

} // namespace ui
