#include <app/shell/startup.hpp>

#include <app/automation/link.hpp>
#include <app/automation/server.hpp>
#include <app/core/ending.hpp>
#include <app/core/instance_lock.hpp>
#include <app/core/keep_awake.hpp>
#include <app/core/server_slot.hpp>
#include <app/core/threads.hpp>
#include <app/devtools/server.hpp>
#include <app/dictation/command.hpp>
#include <app/keys/bindings.hpp>
#include <app/media/private_files.hpp>
#include <app/media/renders.hpp>
#include <app/shell/pump.hpp>
#include <app/shell/root.hpp>

#include <app/model/folders.hpp>
#include <app/schedules/file.hpp>
#include <app/settings/engine_start.hpp>
#include <app/settings/engine_thread.hpp>
#include <app/settings/file.hpp>
#include <app/settings/saver.hpp>
#include <app/update/install.hpp>
#include <app/webview/linux/shortcuts.hpp>
#include <app/webview/web.hpp>
#include <app/widgets/baked_icons.hpp>
#include <app/widgets/icons.hpp>
#include <app/widgets/select.hpp>
#include <app/widgets/theme.hpp>

#include <base/file.hpp>
#include <base/program.hpp>
#include <base/text.hpp>
#include <base/text_calls.hpp>

#include <ui/gtk.hpp>
#include <ui/renderer.hpp>
#include <ui/text/shaper.hpp>
#include <ui/thread_priority.hpp>
#include <ui/window.hpp>
#include <ui/window_handle.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <unistd.h>
#include <utility>

// Designated initializers name only the fields that differ from their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace startup {

namespace {

    // Every stop path: the engine, the keep-awake inhibitor, a PDF's renderer, then the run's
    // temporary folder, whose destructor a signal's exit skips.
    void stop_everything()
    {
        core::stop_server();
        power::kill_held_inhibitor();
        media::end_loads();
        media::remove_run_folder();
        dictation::end_commands(dictation::Recordings::removed);
        webview::linux_::end_engine_processes();
    }

    [[noreturn]] void fail_to_start(ui::Error const& error)
    {
        std::fprintf(stderr, "Velquin could not open its window.\n\n%s\n", error.text().c_str());
        stop_everything();
        std::_Exit(1);
    }

    ui::Task<void> quit_hook(RootRef root, ui::App& app)
    {
        core::stop_server();
        (void)root.update(app, [](Root& r, RootCx&) { r.quitting(); });
        power::kill_held_inhibitor();
        // A page busy in a script never hears that the window went.
        webview::linux_::end_engine_processes();
        co_return;
    }

    std::optional<std::filesystem::path> env_path(char const* name)
    {
        char const* v = std::getenv(name);
        if (!v || !*v)
            return std::nullopt;
        return std::filesystem::path(v);
    }

    // The DevTools endpoint, only when asked for and when pages can be shown; its address goes
    // into the file the variable names.
    void start_devtools(MsgTx const& tx)
    {
        char const* file = std::getenv("QVX_DEVTOOLS_FILE");
        if (!file || !webview::linux_::ready())
            return;
        auto started = cdp_server::start(tx);
        if (!started)
            return;
        if (auto error = cdp_server::write_address(file, started->url))
            std::fprintf(stderr, "cannot write the DevTools address to %s: %s\n",
                base::text::lossy_utf8(file).c_str(), error->c_str());
    }

    std::optional<std::filesystem::path> own_folder()
    {
        return model::app_folder(base::app_exe());
    }

    bool within(std::filesystem::path const& path, std::optional<std::filesystem::path> const& folder)
    {
        if (!folder)
            return false;
        auto p = path.begin();
        for (auto const& part : *folder) {
            if (part.empty())
                continue;
            while (p != path.end() && p->empty())
                ++p;
            if (p == path.end() || *p != part)
                return false;
            ++p;
        }
        return true;
    }

    // The interface's fonts at the sizes its text takes at the default font size, warmed while the
    // window opens: first those the home screen draws, in its order, then the others, the most used
    // first. A larger or smaller font size finds them looked up. On one CPU only the home screen's,
    // and no glyphs made ahead: there the warming only takes turns with the first frame, which makes
    // the glyphs it draws itself, and the sample's others in each font (some 8 ms of a loaded CPU
    // here) and the other fonts only came before it.
    void warm_interface_fonts()
    {
        theme::Fonts fonts;
        std::vector<ui::WarmFont> warm;
        auto add = [&](std::string_view family, int weight, float k, bool home = false) {
            ui::TextRun run;
            run.family = std::string(family);
            run.weight = weight;
            float size = theme::Theme {}.scaled(k);
            for (auto const& w : warm)
                if (w.run.family == run.family && w.run.weight == weight && w.font_size == size)
                    return;
            warm.push_back({ run, size, home });
        };
        static constexpr std::pair<int, float> home[] = { { 400, 14.f }, { 400, 10.f }, { 400, 11.5f },
            { 500, 13.5f }, { 400, 12.5f }, { 400, 13.f }, { 400, 15.f }, { 600, 15.f } };
        for (auto [weight, k] : home)
            add(fonts.ui, weight, k, true);
        if (!ui::several_cpus())
            return ui::warm_fonts(std::move(warm), {});
        for (float k : { 14.f, 13.f, 12.f, 12.5f, 13.5f, 11.5f, 15.f, 11.f })
            for (int weight : { 400, 500 })
                add(fonts.ui, weight, k);
        for (float k : { 14.f, 13.f, 12.f, 12.5f, 13.5f, 15.f })
            add(fonts.ui, 600, k);
        for (float k : { 13.f, 12.f, 12.5f, 13.5f })
            add(fonts.mono, 400, k);
        // Printable ASCII and a few marks, the most used first: their glyphs are made in this order,
        // and the first frame may draw before the last are.
        std::string sample = " etaoinsrhldcumfpgwybvkxjqzSCTAPMBDRFEHLNIGWOVKJUYQXZ0123456789.,-:/'()";
        for (char c = '!'; c <= '~'; ++c)
            if (sample.find(c) == std::string::npos)
                sample += c;
        sample += "\u2026\u00b7\u2014\u2019";
        ui::warm_fonts(std::move(warm), std::move(sample));
    }

    // The engine's start and the clean-up of old downloads, once the first frame is drawn.
    void start_behind_first_frame(MsgTx const& tx)
    {
        // Old downloads and a folder copy's leftovers go; nothing waits for it.
        (void)spawn_detached([] { update::clean_up(); });
        engine::spawn_start(tx);
    }

    // On one CPU a moment later: started at once there, the engine's start (the engine double's is
    // some 80 ms of CPU) took turns with the server's showing of the first frame and with the frame
    // of a key typed at once (5 ms later in start_bench).
    ui::Task<void> start_behind_first_frame_later(MsgTx tx)
    {
        co_await ui::timer(std::chrono::milliseconds(50));
        start_behind_first_frame(tx);
    }

    // With the home screen's icons made by the build, librsvg is opened for the other screens' icons
    // a second after the first frame: its opening holds the loader's lock and the address space's,
    // which the UI thread takes for each thread it starts and each page it first touches, and a
    // click to another screen is seldom sooner.
    ui::Task<void> warm_svg_later()
    {
        co_await ui::timer(std::chrono::seconds(1));
        (void)ui::warm_svg();
    }

    // The icons the home screen draws at a scale of 1 that the build made no mask of, in its order:
    // drawn while the window opens. At another scale, or for another screen, the frame draws them.
    std::vector<ui::WarmIcon> home_icons()
    {
        icons::Assets assets;
        std::vector<ui::WarmIcon> out;
        for (auto [icon, size] : icons::baked::home) {
            std::string path(icons::path(icon));
            if (!assets.mask(path, size, size).empty())
                continue;
            if (auto bytes = assets.load(path))
                out.push_back({ path, std::vector<std::uint8_t>(bytes->begin(), bytes->end()), size, size });
        }
        return out;
    }

}

bool intro_plays(std::optional<std::string_view> intro_env, bool intro_seen, bool automation)
{
    if (intro_env && base::text::is_valid_utf8(*intro_env)) {
        std::string v(base::text::trim(*intro_env));
        for (char& c : v)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        if (v == "1" || v == "on" || v == "play" || v == "always")
            return true;
        if (v == "0" || v == "off" || v == "skip" || v == "never")
            return false;
    }
    return !intro_seen && !automation;
}

std::vector<std::string> kept_projects(std::vector<std::string> const& projects,
    std::optional<std::filesystem::path> const& app_folder,
    std::optional<std::filesystem::path> const& system_folder)
{
    std::vector<std::string> out;
    for (auto const& p : projects) {
        std::error_code ec;
        std::filesystem::path path(p);
        if (!std::filesystem::is_directory(path, ec) || path == path.root_path())
            continue;
        if (within(path, app_folder) || within(path, system_folder))
            continue;
        out.push_back(p);
    }
    return out;
}

std::string project_folder(std::optional<std::filesystem::path> const& app_folder,
    std::optional<std::filesystem::path> const& system_folder)
{
    std::optional<std::filesystem::path> cwd;
    std::error_code ec;
    if (auto here = std::filesystem::current_path(ec); !ec)
        cwd = here;
    auto start = model::start_folder(cwd, base::home_folder(), app_folder, system_folder);
    if (!start)
        return {};
    auto canonical = model::canonical_folder(base::text::lossy_utf8(start->native()));
    return canonical ? *canonical : std::string();
}

bool session_bus_findable(SessionBusPlaces const& places)
{
    if (places.runtime) {
        std::error_code ec;
        if (std::filesystem::exists(*places.runtime / "bus", ec) || ec)
            return true;
    }
    if (base::executable_file(places.launcher_folder / "dbus-launch"))
        return true;
    // Along PATH as exec's search goes: an empty entry is the working folder.
    std::string_view rest = places.path;
    for (;;) {
        auto colon = rest.find(':');
        std::filesystem::path entry(rest.substr(0, colon));
        if (base::executable_file((entry.empty() ? "." : entry) / "dbus-launch"))
            return true;
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
}

namespace {

    // Why the configuration folder could not be locked, when it could not: another window may
    // then run on it unseen, so this one writes neither its settings nor its schedules there.
    std::optional<std::string>& unguarded()
    {
        static std::optional<std::string> why;
        return why;
    }

    // The settings and the schedules as their files stand (a damaged one kept aside by its saver
    // before its first write), their savers started, and the folder the app works from: what the
    // root is built with. The next runs the schedules lost are found once the root is built, off
    // this thread.
    RootInputs starting_inputs(
        MsgTx const& tx, SharedSnapshot snapshot, SharedElements elements, bool automated)
    {
        auto [settings_tx, settings_rx] = base::channel<settings::Stored>();
        auto loaded = settings::load();
        settings::Stored stored = std::move(loaded.stored);
        auto app_folder = own_folder();
        auto system_folder = env_path("SystemRoot");
        stored.projects = kept_projects(stored.projects, app_folder, system_folder);
        std::string folder = project_folder(app_folder, system_folder);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            std::fprintf(stderr, "cannot work from %s: %s\n", folder.c_str(), std::strerror(errno));
        // What a saver cannot save is shown in the window, as a failed command is.
        auto tell = [t = tx](base::Error error) mutable { t.send(Msg::CommandFailed { std::move(error) }); };
        if (unguarded()) {
            loaded.path.reset();
            auto told = tx;
            told.send(Msg::CommandFailed { base::Error(base::ErrorKind::other, {},
                "Read-only: " + *unguarded()
                    + "; settings and schedules are not saved, as another window may be using this "
                      "folder") });
        }
        settings::spawn_settings_saver(std::move(settings_rx),
            { std::move(loaded.path), std::move(loaded.damaged_text), std::move(loaded.unreadable),
                unguarded(), tell });
        char const* intro_env = std::getenv("QVX_DESKTOP_INTRO");
        bool intro = intro_plays(intro_env ? std::optional<std::string_view>(intro_env) : std::nullopt,
            stored.intro_seen, automated);

        auto schedules_file = settings::app_dir();
        schedule::Loaded loaded_schedules;
        if (schedules_file) {
            *schedules_file /= "schedules.json";
            loaded_schedules = schedule::load(*schedules_file);
        }
        if (unguarded())
            loaded_schedules.save_to.reset();
        auto schedules_tx = schedule::spawn_saver({ std::move(loaded_schedules.save_to), unguarded(), tell });
        return RootInputs {
            .stored = std::move(stored),
            .schedules = std::move(loaded_schedules.list),
            .settings_tx = std::move(settings_tx),
            .schedules_tx = std::move(schedules_tx),
            .project_folder = std::move(folder),
            .read_only = unguarded(),
            .intro = intro,
            .tx = tx,
            .snapshot = std::move(snapshot),
            .elements = std::move(elements),
        };
    }

    // The root's hooks on the app: its quit, and the copy of text selected across elements.
    void hook_root(ui::App& app, ui::Window& window, ui::Entity<Root>& root)
    {
        // The web view's pages sit in the window's X11 side.
        webview::linux_::set_host(window.x11());
        root.update(app, [&](Root& r, RootCx& cx) {
            if (auto dir = settings::app_dir())
                r.remote.use_id_file(*dir / "remote-device-id");
            r.publish(window, cx);
        });
        app.on_app_quit([weak = root.downgrade()](ui::App& cx) { return quit_hook(weak, cx); });
        // Ctrl+C and Escape over text selected across elements, before any binding sees the key.
        select_::install(app, [weak = root.downgrade()](std::string text, ui::Window& w, ui::App& cx) {
            (void)weak.update(cx, [&](Root& r, RootCx& rcx) {
                r.copy_text(std::move(text), rcx);
                r.publish(w, rcx);
            });
        });
    }

    bool g_text_stack_opening = false;

    // Off the UI thread: the text stack's libraries, the fonts the first frame lays its text out in
    // and, where the build made no masks of the home screen's icons, the SVG library and those icons.
    // Every thread is started before: a thread started while a library opens waits for the loader, so
    // the thread that opens the libraries starts the other two before it does.
    void open_text_stack_ahead()
    {
        if (std::exchange(g_text_stack_opening, true))
            return;
        // The selection's registry, a thread-local of this thread's, is made before any library
        // opens: the first use of a thread-local registers its destructor under the loader's lock, and
        // the first frame would wait there for the SVG library opening on another thread.
        (void)select_::state();
        base::open_text_libraries_ahead([] {
            warm_interface_fonts();
            if (auto icons = home_icons(); !icons.empty())
                (void)ui::warm_svg(std::move(icons));
        });
    }

    // Once SDL's libraries are loaded, where a second CPU can take it: the text stack opens while SDL
    // connects to the display and opens its input method (some 11 ms here, mostly waiting for the X
    // server), and the first frame after the map finds it open and the fonts loaded; opened after the
    // map, the UI thread waited 7 ms for it there. On one CPU the two would only take turns and the
    // window would be mapped later; and as root, libX11 parses the compose table rather than reading a
    // kept copy, a read that takes a lock for each character once a second thread runs.
    void open_text_stack_beside_display()
    {
        if (ui::several_cpus() && ::geteuid() != 0)
            open_text_stack_ahead();
    }

    // What starts once the window is mapped, before its first frame: a signal until then has its
    // default effect, and there is nothing yet to stop. The text stack opens here unless it did
    // beside SDL's start.
    RootInputs start_behind_window(
        ui::App& app, MsgTx const& tx, SharedSnapshot snapshot, SharedElements elements, bool automated)
    {
        ending::on_signals(stop_everything);
        bind_keys(app);
        auto inputs = starting_inputs(tx, std::move(snapshot), std::move(elements), automated);
        open_text_stack_ahead();
        return inputs;
    }

}

namespace {

    // libX11 keeps the compose table of the input method SDL opens at its start, parsed, in the folder
    // XCOMPOSECACHE names (else ~/.compose-cache, seldom made): the table's parse is some 8 ms of each
    // start here, and its kept copy is read in 0.2. Named here for that opening alone; the programs
    // started later do not inherit it. libX11 keeps none for root.
    bool g_compose_cache_named = false;

    void name_compose_cache()
    {
        if (std::getenv("XCOMPOSECACHE") || ::geteuid() == 0)
            return;
        auto updates = update::install::cache_dir();
        if (!updates)
            return;
        auto folder = updates->parent_path() / "compose";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // libX11 reads a kept table only from a folder the user alone may change.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
        if (!ec && ::setenv("XCOMPOSECACHE", folder.c_str(), 1) == 0)
            g_compose_cache_named = true;
    }

    // SDL's start opens the session bus. Where no address names it, libdbus asks dbus-launch for one:
    // it forks this process and runs dbus-launch from its own folder and then along PATH (some 2 ms of
    // one CPU before the map, the fork and the child's exec attempts). Where there is no dbus-launch to
    // run, and no bus socket in the runtime folder it would look at first, that can only fail: for
    // SDL's start alone the bus is named by an address that fails at once, with no fork, as SDL finds
    // no bus either way. The programs started later do not inherit it. Named after the compose cache,
    // it is the environment's last entry: its removal moves no other under a reader on another thread.
    bool g_session_bus_unnamed = false;

    void name_no_session_bus()
    {
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") || !std::getenv("DISPLAY"))
            return;
        char const* path = std::getenv("PATH");
        if (!session_bus_findable({ env_path("XDG_RUNTIME_DIR"), path ? path : "/bin:/usr/bin" })
            && ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1) == 0)
            g_session_bus_unnamed = true;
    }

}

void run_app(ui::App& app)
{
    // SDL has opened its input method and its session bus.
    if (g_compose_cache_named)
        ::unsetenv("XCOMPOSECACHE");
    if (g_session_bus_unnamed)
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // No thread runs before the window is mapped but the text stack's opening (see
    // open_text_stack_beside_display): once a process has had a second thread, every character of the
    // input method's compose table SDL reads at its start takes a lock (a 14 ms read then takes 28),
    // and the window is made and mapped slower (half a millisecond for one thread).
    auto [tx, rx] = base::channel<Msg>();
    auto snapshot = std::make_shared<Shared<base::json::Value>>();
    auto elements = std::make_shared<Shared<std::vector<a11y::ElementInfo>>>();
    char const* automation = std::getenv("QVX_DESKTOP_AUTOMATION");
    std::optional<RootInputs> inputs;
    ui::WindowOptions options;
    options.title = "velquin";
    options.app_id = "velquin";
    options.mapped
        = [&] { inputs = start_behind_window(app, tx, snapshot, elements, automation != nullptr); };
    std::optional<ui::Entity<Root>> root;
    auto opened = app.open_window(options, [&](ui::Window& window, ui::App& cx) {
        root.emplace(
            cx.new_entity<Root>([&](RootCx& c) { return Root::build(std::move(*inputs), window, c); }));
        return ui::view(*root);
    });
    if (!opened)
        fail_to_start(opened.error());
    ui::Window& window = **opened;
    hook_root(app, window, *root);

    auto handle = window.handle();
    app.spawn(pump_messages(std::move(rx), handle)).detach();
    app.spawn(tick_schedules(handle)).detach();
    if (home_icons().empty())
        app.spawn(warm_svg_later()).detach();
    app.spawn(check_updates(handle)).detach();
    // Pumped from the start: GTK comes up later, with the first part that needs it.
    if (webview::linux_::ready())
        app.spawn(pump_gtk()).detach();
    start_devtools(tx);
    if (ui::several_cpus())
        start_behind_first_frame(tx);
    else
        app.spawn(start_behind_first_frame_later(tx)).detach();
    if (automation && base::text::is_valid_utf8(automation))
        automation::start(automation, automation::link(tx, snapshot, elements));
    app.activate();
}

int main()
{
    // A second window on the same folder would save its settings over the first one's.
    if (auto folder = settings::app_dir()) {
        // The folder holds prompts, project paths and the engine's home: its owner's alone. Where
        // that fails, the lock's own making of it says why.
        (void)base::private_folder(*folder);
        auto taken = instance::take(*folder);
        if (taken.lock == instance::Lock::taken) {
            std::fprintf(stderr, "velquin-desktop is already running for %s\n",
                base::text::lossy_utf8(folder->native()).c_str());
            return 0;
        }
        if (taken.lock == instance::Lock::unavailable) {
            std::fprintf(stderr,
                "velquin-desktop: cannot lock %s; running read-only there: settings and schedules are not "
                "saved\n",
                base::text::lossy_utf8(taken.why).c_str());
            unguarded() = taken.why;
        }
    }
    ending::on_crash(stop_everything);
    // Pages a window killed outright left running.
    webview::linux_::end_left_processes();
    char const* wayland = std::getenv("QVX_LINUX_WAYLAND");
    bool keep_wayland = wayland && std::strcmp(wayland, "1") == 0;
    if (!keep_wayland && std::getenv("DISPLAY")) {
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("GDK_BACKEND", "x11", 1);
        // GTK and the page engine start with the first page or file chooser, not before the first frame.
        ui::gtk_allow_start(true);
        webview::linux_::set_ready(true);
    }
    name_compose_cache();
    name_no_session_bus();
    auto ran = ui::App::run(std::make_shared<icons::Assets>(), run_app, open_text_stack_beside_display);
    if (!ran) {
        fail_to_start(ran.error());
    }
    return 0;
}

}
