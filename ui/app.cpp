#include <ui/app.hpp>

#include <ui/background.hpp>
#include <ui/element.hpp>
#include <ui/input/keymap.hpp>
#include <ui/text/shaper.hpp>
#include <ui/window.hpp>

#include <chrono>

namespace ui {

namespace {

    // The longest a turn of the loop works without a frame before it reads the platform's events.
    constexpr auto turn_slice = std::chrono::milliseconds(8);

} // namespace

App::App(std::unique_ptr<Platform> platform, std::shared_ptr<AssetSource> assets)
    : m_platform(std::move(platform))
    , m_assets(std::move(assets))
    , m_executor(m_platform->clock())
    , m_keymap(std::make_unique<Keymap>())
    , m_text(make_pango_text_system())
{
    m_executor.set_waker([p = m_platform.get()] { p->wake(); });
}

App::~App()
{
    m_window.reset();
    m_effects.clear();
    m_deferred.clear();
}

BackgroundExecutor& App::background_executor()
{
    if (!m_background)
        m_background = std::make_unique<BackgroundExecutor>(m_executor);
    return *m_background;
}

void App::set_text_system(std::unique_ptr<TextSystem> text)
{
    m_text = std::move(text);
}

FocusHandle App::focus_handle()
{
    return FocusHandle::create();
}

void App::notify(EntityId id)
{
    verify_ui_thread("App::notify");
    m_effects.push_back({ id, std::type_index(typeid(void)), nullptr });
    flush_effects_if_idle();
}

void App::activate()
{
    if (m_window)
        m_window->platform_window().activate();
}

void App::refresh_windows()
{
    if (m_window)
        m_window->refresh();
}

void App::redraw_views()
{
    if (m_window)
        m_window->invalidate_views();
}

Subscription App::add_listener(EntityId id, std::type_index type, std::function<void(void const*, App&)> fn)
{
    auto key = m_next_listener++;
    (*m_listeners)[id].push_back({ key, type, std::move(fn) });
    std::weak_ptr<std::unordered_map<EntityId, std::vector<Listener>>> weak = m_listeners;
    return Subscription([weak, id, key] {
        if (auto map = weak.lock()) {
            auto it = map->find(id);
            if (it == map->end())
                return;
            std::erase_if(it->second, [key](Listener const& l) { return l.key == key; });
            if (it->second.empty())
                map->erase(it);
        }
    });
}

void App::flush_effects_if_idle()
{
    if (m_update_depth > 0 || m_flushing)
        return;
    m_flushing = true;
    // Handlers may queue more effects; they are delivered in order in this same loop.
    for (std::size_t i = 0; i < m_effects.size(); ++i) {
        Effect e = m_effects[i];
        if (e.type == typeid(void))
            refresh_windows();
        auto it = m_listeners->find(e.id);
        if (it == m_listeners->end())
            continue;
        auto listeners = it->second;
        for (auto const& l : listeners) {
            if (l.type != e.type)
                continue;
            // A listener removed by an earlier one in this pass must not run.
            auto now = m_listeners->find(e.id);
            if (now == m_listeners->end()
                || std::none_of(now->second.begin(), now->second.end(),
                    [&](Listener const& x) { return x.key == l.key; }))
                continue;
            l.fn(e.event.get(), *this);
        }
    }
    m_effects.clear();
    m_flushing = false;
}

void App::defer(std::function<void(App&)> fn)
{
    m_deferred.push_back(std::move(fn));
}

bool App::run_deferred()
{
    if (m_deferred.empty())
        return false;
    auto batch = std::move(m_deferred);
    m_deferred.clear();
    for (auto& fn : batch)
        fn(*this);
    flush_effects_if_idle();
    return true;
}

std::expected<Window*, Error> App::open_window(
    WindowOptions const& options, std::function<AnyView(Window&, App&)> build_root)
{
    VERIFY(!m_window, "the layer keeps one window");
    auto pw = m_platform->open_window(options);
    if (!pw)
        return std::unexpected(Error("open window", std::move(pw).error()));
    m_window = std::make_unique<Window>(*this, std::move(*pw));
    m_window->set_root(build_root(*m_window, *this));
    flush_effects_if_idle();
    m_window->platform_window().prepare_first_frame();
    m_window->draw(*this);
    return m_window.get();
}

void App::close_window()
{
    m_window.reset();
    m_quit = true;
}

void App::run_until_parked()
{
    run_parked(Turns::run);
}

void App::run_turn()
{
    // The tasks that gave way in the last turn have let the platform's events in.
    m_executor.release_turns();
    run_parked(Turns::wait);
}

std::optional<Instant> App::next_deadline() const
{
    if (m_executor.has_ready() || !m_deferred.empty() || m_executor.has_posted()
        || (m_window && m_window->needs_frame()))
        return m_executor.now();
    return m_executor.next_deadline();
}

void App::run_parked(Turns turns)
{
    // Work that keeps coming (a stream of posts, each drawing a frame) must not keep the loop from
    // the platform's events: a key typed meanwhile waits for one frame at most.
    auto turn_end = std::chrono::steady_clock::now() + turn_slice;
    for (int guard = 0; guard < 10000; ++guard) {
        bool any = false;
        any |= m_executor.run_posted();
        m_executor.fire_due_timers();
        any |= m_executor.run_ready();
        flush_effects_if_idle();
        any |= run_deferred();
        bool drew = false;
        if (m_window && m_window->needs_frame()) {
            m_window->draw(*this);
            drew = true;
            any = true;
            any |= run_deferred();
        }
        if (turns == Turns::wait && any && (drew || std::chrono::steady_clock::now() >= turn_end))
            return;
        if (!any && !(turns == Turns::run && m_executor.release_turns()))
            return;
    }
    // A turn's many short pieces of work: the rest waits for the next turn.
    if (turns == Turns::wait)
        return;
    VERIFY(false, "run_until_parked never parked: something requests work forever");
}

} // namespace ui
