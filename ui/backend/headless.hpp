#pragma once

#include <ui/app.hpp>
#include <ui/clock.hpp>
#include <ui/platform.hpp>
#include <ui/renderer.hpp>
#include <ui/window.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace ui {

// The same App and Window over an offscreen window and a manual clock; input is injected.
class HeadlessPlatform final : public Platform {
public:
    HeadlessPlatform(Size size, float scale)
        : m_size(size)
        , m_scale(scale)
    {
    }
    Clock& clock() override { return m_clock; }
    ManualClock& manual_clock() { return m_clock; }
    std::expected<std::unique_ptr<PlatformWindow>, Error> open_window(WindowOptions const&) override;
    void write_clipboard(std::string text) override { m_clipboard = { std::move(text), std::nullopt }; }
    std::optional<std::string> read_clipboard() override { return m_clipboard.text; }
    ClipboardItem read_clipboard_item() override { return m_clipboard; }
    // Time moves only through the manual clock, so there is nothing to wait for.
    void wait_for_events(std::optional<Instant>, EventSink const&) override { }
    void open_url(std::string const& url, std::function<void(std::string)> failed) override
    {
        m_opened.push_back(url);
        if (m_open_failure && failed)
            failed(*m_open_failure);
    }
    // Answers the test scripted, in order; with none scripted the prompt is absent.
    void prompt_for_paths(
        PathPromptOptions const& options, std::function<void(PathPromptAnswer)> done) override;

    Size m_size;
    float m_scale;
    Appearance m_appearance = Appearance::Light;
    ClipboardItem m_clipboard;
    std::vector<std::string> m_opened;
    // The reason every open fails with, as an opener that is not installed gives one.
    std::optional<std::string> m_open_failure;
    std::vector<PathPromptOptions> m_prompts;
    std::deque<PathPromptAnswer> m_prompt_answers;
    // With no answer scripted, hold the prompt open instead of reporting it absent.
    bool m_hold_prompts = false;
    std::vector<std::function<void(PathPromptAnswer)>> m_held_prompts;

private:
    ManualClock m_clock;
};

class HeadlessWindow final : public PlatformWindow {
public:
    explicit HeadlessWindow(HeadlessPlatform& p)
        : m_platform(p)
    {
    }
    Size content_size() const override { return m_platform.m_size; }
    float scale_factor() const override { return m_platform.m_scale; }
    // Rasterised lazily: most tests read the Scene, not pixels.
    void present(Scene const& scene) override { m_scene = &scene; }
    std::expected<std::shared_ptr<RasterImage const>, Error> screenshot() override;
    // The last presented Scene drawn into the kept surface, only where it changed since the last call.
    RasterImage const& raster();
    // The next raster redraws everything.
    void invalidate() { m_renderer.invalidate(); }
    std::pair<std::size_t, std::size_t> last_damage() const override;
    void set_cursor(CursorStyle c) override { m_cursor = c; }
    Appearance appearance() const override { return m_platform.m_appearance; }
    void set_ime_area(Bounds b) override { m_ime_area = b; }
    void reset_composition() override { ++m_composition_resets; }
    void activate() override { ++m_activations; }
    int activations() const { return m_activations; }
    bool is_active() const override { return m_active; }
    void set_active(bool active) { m_active = active; }
    Scene const* scene() const { return m_scene; }
    std::optional<Bounds> ime_area() const { return m_ime_area; }
    int composition_resets() const { return m_composition_resets; }

private:
    HeadlessPlatform& m_platform;
    Scene const* m_scene = nullptr;
    CairoRenderer m_renderer;
    CursorStyle m_cursor = CursorStyle::Arrow;
    std::optional<Bounds> m_ime_area;
    int m_composition_resets = 0;
    int m_activations = 0;
    bool m_active = true;
};

enum class Shaper : std::uint8_t { Pango, Fake };

// A headless app for tests, the gallery's --png and the benchmarks.
class HeadlessApp {
public:
    explicit HeadlessApp(Size size = { 1280, 820 }, float scale = 1, Shaper shaper = Shaper::Pango,
        std::shared_ptr<AssetSource> assets = nullptr);
    ~HeadlessApp();

    App& app() { return *m_app; }
    Window& window() { return *m_app->window(); }
    ManualClock& clock() { return m_platform->manual_clock(); }
    HeadlessPlatform& platform() { return *m_platform; }
    HeadlessWindow& headless_window() { return static_cast<HeadlessWindow&>(window().platform_window()); }

    template<typename V> Entity<V> open(std::function<V(Context<V>&)> build)
    {
        std::optional<Entity<V>> root;
        auto opened = m_app->open_window({}, [&](Window&, App& cx) {
            root = cx.new_entity<V>(build);
            return view(*root);
        });
        VERIFY(opened.has_value(), "the headless window did not open");
        return *root;
    }

    void run_until_parked() { m_app->run_until_parked(); }
    // Runs until no picture is being decoded on the worker pool and what landed is drawn, for a test
    // or a picture of a screen that expects a picture in the frame showing it; false after `bound`.
    bool settle_pictures(std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Moves the manual clock forward, firing due timers in deadline order.
    void advance_clock(Duration d);
    void draw();
    // A copy of the last frame's pixels.
    std::shared_ptr<RasterImage> rasterize();
    std::expected<void, Error> write_png(std::string const& path);
    void resize(Size s);

    // Injected input, through Window::dispatch.
    void dispatch(PlatformEvent const& e);
    void mouse_move(Point p, PressedButtons pressed = {});
    void mouse_down(Point p, MouseButton b = MouseButton::Left, Modifiers m = {}, int clicks = 1);
    void mouse_up(Point p, MouseButton b = MouseButton::Left, Modifiers m = {}, int clicks = 1);
    void click(Point p, Modifiers m = {});
    void scroll(Point p, Point delta, bool precise = true);
    std::expected<void, Error> keystroke(std::string const& text);
    void type_text(std::string const& text);
    void commit(std::string const& text);
    void compose(
        std::string const& text, std::optional<std::pair<std::size_t, std::size_t>> selection = std::nullopt);
    void drag_files(FileDragEvent::Phase phase, Point p) { dispatch(FileDragEvent { phase, p }); }
    void drop_files(Point p, std::vector<std::string> paths)
    {
        dispatch(FileDropEvent { p, std::move(paths) });
    }
    void set_appearance(Appearance a);
    void set_clipboard(ClipboardItem item) { m_platform->m_clipboard = std::move(item); }

private:
    HeadlessPlatform* m_platform;
    std::unique_ptr<App> m_app;
};

} // namespace ui
