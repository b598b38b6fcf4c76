#include <ui/gtk.hpp>

#include <ui/backend/desktop.hpp>
#include <ui/backend/gtk_calls.hpp>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace ui {

namespace {

    // After a pass that left work: soon, yet after the loop's own events and frame.
    constexpr auto pass_again = std::chrono::milliseconds(1);
    // One pass never runs more than this many iterations of GTK's main context, so the UI loop
    // keeps its timers, nor starts another once this long has passed: the rest waits for the next
    // pass, and a frame of the window may come between.
    constexpr int max_dispatches = 200;
    constexpr auto pass_budget = std::chrono::milliseconds(4);

    struct PromptState {
        std::function<void(PathPromptAnswer)> done;
    };

    void on_response(GtkDialog* dialog, gint response, gpointer data)
    {
        auto* state = static_cast<PromptState*>(data);
        PathPromptAnswer answer = PromptCancelled {};
        if (response == GTK_RESPONSE_ACCEPT) {
            PathsChosen chosen;
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* f = files; f; f = f->next) {
                chosen.paths.emplace_back(static_cast<char*>(f->data));
                g_free(f->data);
            }
            g_slist_free(files);
            answer = std::move(chosen);
        }
        auto done = std::move(state->done);
        delete state;
        gtk_widget_destroy(GTK_WIDGET(dialog));
        done(std::move(answer));
    }

} // namespace

std::expected<void, Error> gtk_start()
{
    if (gtk_is_up())
        return {};
    if (auto missing = open_gtk_library())
        return std::unexpected(Error(base::ErrorKind::not_found, {}, "GTK is missing (" + *missing + ")"));
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(Error(base::ErrorKind::other, {}, "GTK could not open the display"));
    gtk_want();
    return {};
}

bool gtk_is_up()
{
    // Never opens GTK: asked on every pump and before any GTK part.
    return gtk_library_open() && gdk_display_get_default() != nullptr;
}

namespace {
    std::atomic<bool> g_may_start { false };
}

void gtk_allow_start(bool allowed)
{
    g_may_start.store(allowed);
}

bool gtk_needed()
{
    if (gtk_is_up())
        return true;
    if (!g_may_start.load())
        return false;
    if (auto up = gtk_start(); !up) {
        std::fprintf(stderr, "ui: GTK could not be started: %s\n", up.error().text().c_str());
        g_may_start.store(false);
        return false;
    }
    return true;
}

bool gtk_iterate()
{
    auto end = std::chrono::steady_clock::now() + pass_budget;
    for (int i = 0; i < max_dispatches; ++i) {
        if (!g_main_context_pending(nullptr))
            return false;
        if (i > 0 && std::chrono::steady_clock::now() >= end)
            return true;
        g_main_context_iteration(nullptr, FALSE);
    }
    return g_main_context_pending(nullptr);
}

Task<void> gtk_pump()
{
    for (;;) {
        bool more = gtk_iterate();
        if (more)
            co_await timer(pass_again);
        else
            co_await gtk_work();
    }
}

namespace {

    // GLib's descriptors polled on a thread of its own while the pump waits for GTK's work. The
    // thread holds the main context while it polls, as GLib's own loop does: a source added from
    // any other thread (the UI thread too) then signals the context's wake-up descriptor, which is
    // among those polled. It lets go of the context before the pump resumes.
    class Poller {
    public:
        static Poller& instance()
        {
            static Poller poller;
            return poller;
        }
        Poller(Poller const&) = delete;
        Poller& operator=(Poller const&) = delete;
        ~Poller()
        {
            {
                std::lock_guard lock(m_mutex);
                m_stop = true;
            }
            m_cv.notify_all();
            kick();
            if (m_thread.joinable())
                m_thread.join();
            if (m_kick >= 0)
                ::close(m_kick);
        }

        // Polls `fds` for `timeout_ms` (-1: no end), then resumes `core`; returns once the thread
        // holds the context, so that nothing on the UI thread comes between. False without a thread.
        bool wait(std::vector<GPollFD> fds, int timeout_ms, std::weak_ptr<detail::Inbox> inbox,
            std::weak_ptr<detail::TaskCore> core)
        {
            std::unique_lock lock(m_mutex);
            if (!start())
                return false;
            std::uint64_t id = ++m_given;
            m_job = Job { std::move(fds), timeout_ms, std::move(inbox), std::move(core) };
            m_cv.notify_all();
            m_cv.wait(lock, [&] { return m_taken >= id; });
            return true;
        }
        // Ends the poll under way (a wait given up, GDK's events already read); a kick between
        // polls ends the next one at once, which only costs the pump a pass.
        void kick()
        {
            if (m_kick >= 0)
                (void)::eventfd_write(m_kick, 1);
        }
        bool waiting() const { return m_polling.load(); }

    private:
        struct Job {
            std::vector<GPollFD> fds;
            int timeout_ms = -1;
            std::weak_ptr<detail::Inbox> inbox;
            std::weak_ptr<detail::TaskCore> core;
        };

        Poller() = default;

        bool start()
        {
            if (m_thread.joinable())
                return true;
            if (m_failed)
                return false;
            m_kick = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            try {
                if (m_kick >= 0)
                    m_thread = std::thread([this] { run(); });
            } catch (std::system_error const&) {
            }
            m_failed = !m_thread.joinable();
            return !m_failed;
        }

        void run()
        {
            for (;;) {
                Job job;
                {
                    std::unique_lock lock(m_mutex);
                    m_cv.wait(lock, [&] { return m_job || m_stop; });
                    if (m_stop)
                        return;
                    job = std::move(*m_job);
                    m_job.reset();
                }
                bool held = g_main_context_acquire(nullptr);
                m_polling.store(true);
                {
                    std::lock_guard lock(m_mutex);
                    m_taken = m_given;
                }
                m_cv.notify_all();
                job.fds.push_back(GPollFD { m_kick, G_IO_IN, 0 });
                (void)g_poll(job.fds.data(), guint(job.fds.size()), job.timeout_ms);
                eventfd_t drained = 0;
                (void)::eventfd_read(m_kick, &drained);
                m_polling.store(false);
                if (held)
                    g_main_context_release(nullptr);
                ForegroundExecutor::resume_from_any_thread(job.inbox, job.core);
            }
        }

        std::mutex m_mutex;
        std::condition_variable m_cv;
        std::optional<Job> m_job;
        std::uint64_t m_given = 0;
        std::uint64_t m_taken = 0;
        std::atomic<bool> m_polling { false };
        bool m_stop = false;
        bool m_failed = false;
        int m_kick = -1;
        std::thread m_thread;
    };

    // The task waiting for GTK to be wanted, while it is down. UI thread only.
    std::weak_ptr<detail::TaskCore> t_wanting;

    // How long a wait lasts when the context cannot be looked at (another thread holds it, or no
    // thread can poll): the pump looks again then.
    constexpr int look_again_ms = 8;

    // The longest one poll lasts. The poll runs with what the UI thread found before it let go of
    // the context, and a source another thread attaches in the moment between, while no thread
    // holds it, wakes nobody: the pump then looks again after this at the latest, never hangs.
    constexpr int poll_at_most_ms = 500;

} // namespace

void gtk_want()
{
    if (auto core = std::exchange(t_wanting, {}).lock())
        core->executor->schedule(core);
}

bool detail::gtk_arm(std::shared_ptr<TaskCore> const& core)
{
    if (!gtk_is_up()) {
        t_wanting = core;
        return true;
    }
    auto& executor = *core->executor;
    // Looked at again after a short while, as a timer would.
    auto look_again = [&] {
        (void)executor.add_timer(executor.now() + std::chrono::milliseconds(look_again_ms), core);
        return true;
    };
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context))
        return look_again();
    gint priority = 0;
    if (g_main_context_prepare(context, &priority)) {
        g_main_context_release(context);
        return false;
    }
    std::vector<GPollFD> fds(16);
    gint timeout = -1;
    for (;;) {
        gint n = g_main_context_query(context, priority, &timeout, fds.data(), gint(fds.size()));
        bool fits = std::size_t(n) <= fds.size();
        fds.resize(std::size_t(n));
        if (fits)
            break;
    }
    g_main_context_release(context);
    if (timeout == 0)
        return false;
    if (timeout < 0 || timeout > poll_at_most_ms)
        timeout = poll_at_most_ms;
    if (!Poller::instance().wait(std::move(fds), timeout, executor.inbox(), core))
        return look_again();
    return true;
}

void detail::gtk_disarm()
{
    t_wanting.reset();
    Poller::instance().kick();
}

void gtk_before_wait()
{
    if (Poller::instance().waiting() && gtk_is_up() && gdk_events_pending())
        Poller::instance().kick();
}

namespace {

    // The dialog belongs to the window it was opened from: the window manager keeps it above that
    // window, groups it with it by class, and treats it as modal to it.
    void attach_to(GtkWidget* dialog, std::uint64_t parent)
    {
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
        GdkDisplay* display = gdk_display_get_default();
        if (!parent || !GDK_IS_X11_DISPLAY(display))
            return;
        gtk_widget_realize(dialog);
        GdkWindow* own = gtk_widget_get_window(dialog);
        if (!own)
            return;
        ::Display* dpy = gdk_x11_display_get_xdisplay(display);
        ::Window xid = gdk_x11_window_get_xid(own);
        XSetTransientForHint(dpy, xid, ::Window(parent));
        XClassHint hint {};
        if (XGetClassHint(dpy, ::Window(parent), &hint)) {
            XSetClassHint(dpy, xid, &hint);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        XFlush(dpy);
    }

} // namespace

void gtk_prompt_for_paths(
    PathPromptOptions const& o, std::uint64_t parent, std::function<void(PathPromptAnswer)> done)
{
    if (!gtk_needed())
        return done(PromptFailed { Error(base::ErrorKind::other, {}, "no path prompt on this desktop") });
    bool folder = o.directories && !o.files;
    std::string label = o.prompt_label.empty() ? "Open" : o.prompt_label;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(folder ? "Choose a folder" : "Choose files", nullptr,
        folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, label.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), o.multiple);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    attach_to(dialog, parent);
    // Shown without a nested main loop: the answer comes through the response signal.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new PromptState { std::move(done) });
    gtk_widget_show(dialog);
}

} // namespace ui
