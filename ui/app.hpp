#pragma once

#include <ui/error.hpp>
#include <ui/executor.hpp>
#include <ui/focus.hpp>
#include <ui/platform.hpp>

#include <base/result.hpp>

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace ui {

class App;
class BackgroundExecutor;
class Window;
class Keymap;
class TextSystem;
class FocusHandle;
struct AnyView;
template<typename T> class Context;
template<typename T> class Entity;

using EntityId = std::uint64_t;

namespace detail {

    struct EntityCellBase {
        EntityId id = 0;
        bool updating = false;
        virtual ~EntityCellBase() = default;
    };

    template<typename T> struct EntityCell final : EntityCellBase {
        std::optional<T> value;
    };

} // namespace detail

// Destroying it unsubscribes.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel)
        : m_cancel(std::move(cancel))
    {
    }
    Subscription(Subscription&& o) noexcept
        : m_cancel(std::exchange(o.m_cancel, nullptr))
    {
    }
    Subscription& operator=(Subscription&& o) noexcept
    {
        if (this != &o) {
            reset();
            m_cancel = std::exchange(o.m_cancel, nullptr);
        }
        return *this;
    }
    ~Subscription() { reset(); }
    void reset()
    {
        if (auto c = std::exchange(m_cancel, nullptr))
            c();
    }
    void detach() { m_cancel = nullptr; }

private:
    std::function<void()> m_cancel;
};

template<typename T> class WeakEntity {
public:
    WeakEntity() = default;
    explicit WeakEntity(std::weak_ptr<detail::EntityCell<T>> cell)
        : m_cell(std::move(cell))
    {
    }
    std::optional<Entity<T>> upgrade() const;
    bool is_released() const { return m_cell.expired(); }
    // "entity released" when gone; callers drop the work quietly.
    template<typename F>
    auto update(App& cx, F&& fn) const -> std::expected<std::invoke_result_t<F, T&, Context<T>&>, Error>;

private:
    std::weak_ptr<detail::EntityCell<T>> m_cell;
};

// A strong handle: the entity lives while one exists.
template<typename T> class Entity {
public:
    explicit Entity(std::shared_ptr<detail::EntityCell<T>> cell)
        : m_cell(std::move(cell))
    {
    }
    EntityId entity_id() const { return m_cell->id; }
    WeakEntity<T> downgrade() const { return WeakEntity<T>(m_cell); }
    T const& read(App const& cx) const;
    template<typename F> auto update(App& cx, F&& fn) -> std::invoke_result_t<F, T&, Context<T>&>;
    friend bool operator==(Entity const& a, Entity const& b) { return a.m_cell == b.m_cell; }
    std::shared_ptr<detail::EntityCellBase> cell() const { return m_cell; }

private:
    std::shared_ptr<detail::EntityCell<T>> m_cell;
};

using AnyEntity = std::shared_ptr<detail::EntityCellBase>;

// The application: entities and their effects, globals, the executor, the keymap and the window.
class App {
public:
    explicit App(std::unique_ptr<Platform> platform, std::shared_ptr<AssetSource> assets = nullptr);
    ~App();
    App(App const&) = delete;

    // Everything but wake() and channel sends belongs to the thread that made the app: a call from
    // another thread is a programming error, reported with what was called, then abort.
    void verify_ui_thread(char const* what) const
    {
        if (std::this_thread::get_id() != m_ui_thread) [[unlikely]]
            detail::wrong_thread(what);
    }
    std::thread::id ui_thread() const { return m_ui_thread; }

    template<typename T, typename F> Entity<T> new_entity(F&& build);

    // Effects: queued during an update, delivered in order once the outermost update returns.
    void notify(EntityId id);
    template<typename E> void emit(EntityId id, E event)
    {
        verify_ui_thread("App::emit");
        m_effects.push_back({ id, std::type_index(typeid(E)), std::make_shared<E>(std::move(event)) });
        flush_effects_if_idle();
    }
    template<typename T, typename E>
    Subscription subscribe(Entity<T> const& emitter, std::function<void(Entity<T>&, E const&, App&)> fn);
    template<typename T>
    Subscription observe(Entity<T> const& entity, std::function<void(Entity<T>&, App&)> fn);

    // One global value per type; replacing it redraws every view, the cached ones too (any may read it).
    template<typename G> void set_global(G value)
    {
        m_globals[typeid(G)] = std::make_shared<G>(std::move(value));
        redraw_views();
    }
    template<typename G> G const& global() const
    {
        auto it = m_globals.find(typeid(G));
        VERIFY(it != m_globals.end(), "a global was read before it was set");
        return *std::static_pointer_cast<G>(it->second);
    }
    template<typename G> bool has_global() const { return m_globals.contains(typeid(G)); }

    // Runs fn after the current update or frame, outside it.
    void defer(std::function<void(App&)> fn);

    template<typename T> Task<T> spawn(Task<T> task)
    {
        verify_ui_thread("App::spawn");
        return m_executor.spawn(std::move(task));
    }
    ForegroundExecutor& executor() { return m_executor; }
    // The worker pool, started on first use; results are awaited from foreground tasks.
    BackgroundExecutor& background_executor();
    Instant now() const { return m_executor.now(); }
    Platform& platform() { return *m_platform; }
    AssetSource* assets() const { return m_assets.get(); }
    Keymap& keymap() { return *m_keymap; }
    TextSystem& text_system() { return *m_text; }
    // Pango by default; tests of pure logic swap in the fake shaper before the first frame.
    void set_text_system(std::unique_ptr<TextSystem> text);
    FocusHandle focus_handle();
    void write_clipboard(std::string text) { m_platform->write_clipboard(std::move(text)); }
    std::optional<std::string> read_clipboard() { return m_platform->read_clipboard(); }
    ClipboardItem read_clipboard_item() { return m_platform->read_clipboard_item(); }
    // A failure of the opener reaches `failed` on the UI thread.
    void open_url(std::string const& url, std::function<void(std::string const& why, App&)> failed = {});
    // Never blocks: the window keeps drawing while the prompt is open.
    Task<PathPromptAnswer> prompt_for_paths(PathPromptOptions const& options);

    // The real window's app: creates it, calls launch once on the UI thread, returns when it quits.
    // `loaded`, when given, runs on the UI thread once the window system's libraries are loaded and
    // before it connects to the display, whose round trips and input method's opening follow: work
    // it starts on another thread runs beside them.
    static std::expected<void, Error> run(std::shared_ptr<AssetSource> assets,
        std::function<void(App&)> launch, std::function<void()> const& loaded = {});
    // Runs the loop until quit, then the quit hooks.
    void run_loop();
    // Hooks run when the app quits; their tasks are awaited with a short bound.
    void on_app_quit(std::function<Task<void>(App&)> hook) { m_quit_hooks.push_back(std::move(hook)); }

    // Propagation of the event being dispatched.
    void stop_propagation() { m_propagate = false; }
    void propagate() { m_propagate = true; }
    bool propagating() const { return m_propagate; }
    void set_propagating(bool p) { m_propagate = p; }

    // Keystroke interceptors run first for every key-down, app-wide, in installation order.
    void intercept_keystrokes(std::function<void(KeyDownEvent const&, Window&, App&)> fn)
    {
        m_interceptors.push_back(std::move(fn));
    }
    std::vector<std::function<void(KeyDownEvent const&, Window&, App&)>> const& interceptors() const
    {
        return m_interceptors;
    }

    // The one window. Its first frame is drawn inside.
    std::expected<Window*, Error> open_window(
        WindowOptions const& options, std::function<AnyView(Window&, App&)> build_root);
    Window* window() { return m_window.get(); }
    void close_window();
    // Raises the window and gives it the keyboard focus.
    void activate();
    bool should_quit() const { return m_quit; }
    void quit() { m_quit = true; }

    // Runs every ready task, posted and deferred call, effect and pending frame until nothing is left;
    // a task that gave up its turn runs again once nothing else is ready.
    void run_until_parked();
    // The same for one turn of the run loop: a task that gives up its turn waits for the next call,
    // so the loop reads the platform's events in between. A turn ends once it has drawn a frame, or
    // after a slice of work, whatever keeps coming: input is read between any two frames.
    void run_turn();
    // Until when the loop may wait for the platform's events: now while the last turn left work.
    std::optional<Instant> next_deadline() const;

    // Used by entities and contexts.
    EntityId next_entity_id() { return m_next_entity++; }
    void begin_update() { ++m_update_depth; }
    void end_update()
    {
        --m_update_depth;
        flush_effects_if_idle();
    }
    void flush_effects_if_idle();
    void refresh_windows();
    // A frame in which every cached view is drawn again.
    void redraw_views();

private:
    // Whether a task that gave up its turn runs again in the same call.
    enum class Turns : std::uint8_t { run, wait };
    void run_parked(Turns);

    struct Effect {
        EntityId id;
        std::type_index type; // typeid(void) for a notify
        std::shared_ptr<void> event;
    };
    struct Listener {
        std::uint64_t key;
        std::type_index type;
        std::function<void(void const*, App&)> fn;
    };

    Subscription add_listener(EntityId id, std::type_index type, std::function<void(void const*, App&)> fn);
    bool run_deferred();

    std::thread::id m_ui_thread = std::this_thread::get_id();
    std::unique_ptr<Platform> m_platform;
    std::shared_ptr<AssetSource> m_assets;
    ForegroundExecutor m_executor;
    std::unique_ptr<BackgroundExecutor> m_background;
    std::unique_ptr<Keymap> m_keymap;
    std::unique_ptr<TextSystem> m_text;
    std::unique_ptr<Window> m_window;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_globals;
    std::vector<Effect> m_effects;
    std::shared_ptr<std::unordered_map<EntityId, std::vector<Listener>>> m_listeners
        = std::make_shared<std::unordered_map<EntityId, std::vector<Listener>>>();
    std::vector<std::function<void(App&)>> m_deferred;
    std::vector<std::function<void(KeyDownEvent const&, Window&, App&)>> m_interceptors;
    std::vector<std::function<Task<void>(App&)>> m_quit_hooks;
    std::uint64_t m_next_listener = 1;
    EntityId m_next_entity = 1;
    int m_update_depth = 0;
    bool m_flushing = false;
    bool m_propagate = true;
    bool m_quit = false;
};

// What an entity's update and render get: the app plus the entity's own handle.
template<typename T> class Context {
public:
    Context(App& app, std::weak_ptr<detail::EntityCell<T>> cell, EntityId id)
        : m_app(app)
        , m_cell(std::move(cell))
        , m_id(id)
    {
    }
    App& app() { return m_app; }
    operator App&() { return m_app; }
    EntityId entity_id() const { return m_id; }
    WeakEntity<T> weak_entity() const { return WeakEntity<T>(m_cell); }
    void notify() { m_app.notify(m_id); }
    FocusHandle focus_handle();
    template<typename E> void emit(E event) { m_app.emit(m_id, std::move(event)); }
    void defer(std::function<void(App&)> fn) { m_app.defer(std::move(fn)); }
    template<typename R> Task<R> spawn(Task<R> task) { return m_app.spawn(std::move(task)); }
    void stop_propagation() { m_app.stop_propagation(); }
    void propagate() { m_app.propagate(); }

private:
    App& m_app;
    std::weak_ptr<detail::EntityCell<T>> m_cell;
    EntityId m_id;
};

template<typename T> FocusHandle Context<T>::focus_handle()
{
    return m_app.focus_handle();
}

template<typename T, typename F> Entity<T> App::new_entity(F&& build)
{
    auto cell = std::make_shared<detail::EntityCell<T>>();
    cell->id = next_entity_id();
    Context<T> cx(*this, cell, cell->id);
    begin_update();
    cell->updating = true;
    cell->value.emplace(build(cx));
    cell->updating = false;
    end_update();
    return Entity<T>(cell);
}

template<typename T> T const& Entity<T>::read(App const& cx) const
{
    cx.verify_ui_thread("Entity::read");
    VERIFY(!m_cell->updating, "an entity was read while it is being updated; use the reference update gives");
    return *m_cell->value;
}

template<typename T>
template<typename F>
auto Entity<T>::update(App& cx, F&& fn) -> std::invoke_result_t<F, T&, Context<T>&>
{
    cx.verify_ui_thread("Entity::update");
    VERIFY(!m_cell->updating, "an entity was updated while it is already being updated");
    auto keep = m_cell;
    Context<T> ctx(cx, m_cell, m_cell->id);
    cx.begin_update();
    m_cell->updating = true;
    struct Done {
        App& cx;
        detail::EntityCellBase& cell;
        ~Done()
        {
            cell.updating = false;
            cx.end_update();
        }
    } done { cx, *m_cell };
    return fn(*m_cell->value, ctx);
}

template<typename T> std::optional<Entity<T>> WeakEntity<T>::upgrade() const
{
    if (auto c = m_cell.lock())
        return Entity<T>(std::move(c));
    return std::nullopt;
}

template<typename T>
template<typename F>
auto WeakEntity<T>::update(App& cx, F&& fn) const
    -> std::expected<std::invoke_result_t<F, T&, Context<T>&>, Error>
{
    auto strong = upgrade();
    if (!strong)
        return std::unexpected(Error(base::ErrorKind::other, {}, "entity released"));
    if constexpr (std::is_void_v<std::invoke_result_t<F, T&, Context<T>&>>) {
        strong->update(cx, std::forward<F>(fn));
        return {};
    } else
        return strong->update(cx, std::forward<F>(fn));
}

template<typename T, typename E>
Subscription App::subscribe(Entity<T> const& emitter, std::function<void(Entity<T>&, E const&, App&)> fn)
{
    WeakEntity<T> weak = emitter.downgrade();
    return add_listener(emitter.entity_id(), typeid(E), [weak, fn = std::move(fn)](void const* ev, App& cx) {
        if (auto e = weak.upgrade())
            fn(*e, *static_cast<E const*>(ev), cx);
    });
}

template<typename T>
Subscription App::observe(Entity<T> const& entity, std::function<void(Entity<T>&, App&)> fn)
{
    WeakEntity<T> weak = entity.downgrade();
    return add_listener(entity.entity_id(), typeid(void), [weak, fn = std::move(fn)](void const*, App& cx) {
        if (auto e = weak.upgrade())
            fn(*e, cx);
    });
}

} // namespace ui
