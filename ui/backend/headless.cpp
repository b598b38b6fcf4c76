/*
 * Runs an app with no display: windows draw into memory, path prompts are answered from a queue,
 * and input is made up by the caller. HeadlessApp hands its platform to the App and keeps a plain
 * pointer to it for later changes of size and appearance. Input helpers build an event and pass it
 * to dispatch, which gives it to the window and then runs the app until it is parked, so the
 * effects are there when the helper returns.
 */
#include <ui/backend/headless.hpp>

#include <ui/media.hpp>

#include <ui/text/shaper.hpp>
#include <ui/text/utf.hpp>

namespace ui {

std::expected<std::unique_ptr<PlatformWindow>, Error> HeadlessPlatform::open_window(WindowOptions const& o)
{
    // Called before the window object is made, so the callback cannot count on having the window
    // yet.
    if (o.mapped)
        o.mapped();
    return std::make_unique<HeadlessWindow>(*this);
}

void HeadlessPlatform::prompt_for_paths(
    PathPromptOptions const& options, std::function<void(PathPromptAnswer)> done)
{
    // Each request is recorded, however it is answered. A queued answer wins; without one the
    // prompt is held if holding is on, and fails otherwise.
    m_prompts.push_back(options);
    if (m_prompt_answers.empty() && m_hold_prompts)
        return m_held_prompts.push_back(std::move(done));
    if (m_prompt_answers.empty())
        return done(PromptFailed { Error(base::ErrorKind::other, {}, "no path prompt on this desktop") });
    auto answer = std::move(m_prompt_answers.front());
    // Taken off the queue before done runs, so a prompt opened from inside done gets the next
    // answer.
    m_prompt_answers.pop_front();
    done(std::move(answer));
}

HeadlessApp::HeadlessApp(Size size, float scale, Shaper shaper, std::shared_ptr<AssetSource> assets)
{
    auto platform = std::make_unique<HeadlessPlatform>(size, scale);
    // Taken before ownership moves to the App, after which the local pointer is null.
    m_platform = platform.get();
    m_app = std::make_unique<App>(std::move(platform), std::move(assets));
    if (shaper == Shaper::Fake)
        m_app->set_text_system(make_fake_text_system());
}

HeadlessApp::~HeadlessApp() = default;

// Stops at each deadline on the way, so timers see their own time and those they set in turn still
// fire if due. With a timer repeating every 10 ms, a step of 25 ms stops at 10 and 20, then ends
// at 25.
void HeadlessApp::advance_clock(Duration d)
{
    auto& ex = m_app->executor();
    Instant target = clock().now() + d;
    // Work that is ready runs first, so the timers it sets count from the old time.
    run_until_parked();
    while (auto next = ex.next_deadline()) {
        if (*next > target)
            break;
        // A deadline already past must not turn the clock back.
        clock().set(std::max(clock().now(), *next));
        run_until_parked();
    }
    clock().set(target);
    run_until_parked();
}

bool HeadlessApp::settle_pictures(std::chrono::milliseconds bound)
{
    // Real time, not the app's test clock, and one deadline for all rounds together.
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        m_app->run_until_parked();
        // A landed picture may bring others near the view, whose decodes start in that frame.
        if (picture_decodes_under_way() == 0)
            return true;
        if (!wait_for_picture_decodes(deadline))
            return false;
    }
}

void HeadlessApp::draw()
{
    window().draw(*m_app);
    m_app->run_until_parked();
}

std::shared_ptr<RasterImage> HeadlessApp::rasterize()
{
    // Copies the image, as raster() only gives a reference.
    return std::make_shared<RasterImage>(headless_window().raster());
}

RasterImage const& HeadlessWindow::raster()
{
    // Stands in while the window has no scene yet.
    static Scene const empty;
    return m_renderer.draw(m_scene ? *m_scene : empty, content_size(), scale_factor());
}

std::expected<std::shared_ptr<RasterImage const>, Error> HeadlessWindow::screenshot()
{
    return std::make_shared<RasterImage const>(raster());
}

std::pair<std::size_t, std::size_t> HeadlessWindow::last_damage() const
{
    return m_renderer.last_damage();
}

std::expected<void, Error> HeadlessApp::write_png(std::string const& path)
{
    return ui::write_png(*rasterize(), path);
}

void HeadlessApp::resize(Size s)
{
    // Changed before the event goes out, so a handler that asks the platform finds the new size.
    m_platform->m_size = s;
    dispatch(ResizeEvent { s });
}

void HeadlessApp::set_appearance(Appearance a)
{
    m_platform->m_appearance = a;
    dispatch(AppearanceEvent { a });
}

void HeadlessApp::dispatch(PlatformEvent const& e)
{
    window().dispatch(*m_app, e);
    m_app->run_until_parked();
}

void HeadlessApp::mouse_move(Point p, PressedButtons pressed)
{
    dispatch(MouseMoveEvent { p, pressed, {} });
}

void HeadlessApp::mouse_down(Point p, MouseButton b, Modifiers m, int clicks)
{
    dispatch(MouseDownEvent { b, p, m, clicks });
}

void HeadlessApp::mouse_up(Point p, MouseButton b, Modifiers m, int clicks)
{
    dispatch(MouseUpEvent { b, p, m, clicks });
}

void HeadlessApp::click(Point p, Modifiers m)
{
    // The pointer moves there first, and each of the three events settles before the next is sent.
    mouse_move(p);
    mouse_down(p, MouseButton::Left, m);
    mouse_up(p, MouseButton::Left, m);
}

void HeadlessApp::scroll(Point p, Point delta, bool precise)
{
    dispatch(ScrollWheelEvent { p, delta, precise, {} });
}

std::expected<void, Error> HeadlessApp::keystroke(std::string const& text)
{
    // Text that does not parse returns its error here, before an event is sent. Only a key press
    // is sent, no release.
    auto ks = TRY(Keystroke::parse(text));
    dispatch(KeyDownEvent { ks, false });
    return {};
}

void HeadlessApp::type_text(std::string const& text)
{
    for (std::size_t i = 0; i < text.size();) {
        // The offset just past the character at i, so a two-byte character is sent as one key.
        std::size_t n = utf8_next(text, i);
        std::string ch = text.substr(i, n - i);
        Keystroke ks;
        // "A" becomes key "a" with shift and key_char "A". A longer character is its own key,
        // without shift.
        ks.key = ch.size() == 1 ? std::string(1, char(std::tolower(static_cast<unsigned char>(ch[0])))) : ch;
        if (ch == " ")
            ks.key = "space";
        ks.modifiers.shift = ch.size() == 1 && std::isupper(static_cast<unsigned char>(ch[0]));
        ks.key_char = ch;
        dispatch(KeyDownEvent { ks, false });
        i = n;
    }
}

void HeadlessApp::commit(std::string const& text)
{
    // The whole text goes in as one event with no key presses, unlike type_text.
    dispatch(TextInputEvent { text });
}

void HeadlessApp::compose(
    std::string const& text, std::optional<std::pair<std::size_t, std::size_t>> selection)
{
    dispatch(CompositionEvent { text, selection });
}

} // namespace ui
