// The web view's WebKitGTK side: a GTK popup window holding the WebKit view, its X11 window
// reparented into the main window, the page's signals posted as `Msg::Web`, scripts, history and
// snapshots.

#include <app/webview/linux/encode.hpp>
#include <app/webview/linux/engine.hpp>
#include <app/webview/linux/memory_watch.hpp>
#include <app/webview/linux/parent.hpp>
#include <app/webview/linux/shortcuts.hpp>
#include <app/webview/web.hpp>

#include <base/text.hpp>

#include <ui/gtk.hpp>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <X11/Xlib.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace webview {

void remember_area(Rect);

namespace {

    // A phone browser's user agent, sent while a mobile viewport is set.
    constexpr char const* mobile_agent
        = "Mozilla/5.0 (iPhone; CPU iPhone OS 18_0 like Mac OS X) AppleWebKit/605.1.15 "
          "(KHTML, like Gecko) Version/18.0 Mobile/15E148 Safari/604.1";
    constexpr char const* not_ready
        = "the built-in browser needs an X11 display and GTK on Linux: pages show as text";
    constexpr char const* start_failed = "Cannot start the page view";

    base::Error not_started(std::string why)
    {
        return base::Error(base::ErrorKind::other, start_failed, std::move(why));
    }

    // The worlds made to exist in a view, per view object.
    thread_local std::set<std::pair<void*, std::string>> t_held;

    // The number of the last load asked for in any view.
    thread_local std::uint64_t t_asks = 0;

    // What the signal handlers hold: the tab and their own sender.
    struct Wiring {
        std::uint64_t tab = 0;
        std::optional<MsgTx> tx;
        void post(Event e)
        {
            if (tx)
                (void)tx->send(Msg { Msg::Web { std::move(e), tab } });
        }
    };

    std::string uri_of(WebKitWebView* v)
    {
        auto const* u = webkit_web_view_get_uri(v);
        return u ? u : "";
    }

    void hold_world(WebKitWebView* view, std::optional<std::string> const& world)
    {
        if (!world)
            return;
        if (t_held.contains({ view, *world }))
            return;
        auto* manager = webkit_web_view_get_user_content_manager(view);
        if (!manager)
            return;
        auto* script = webkit_user_script_new_for_world("", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, world->c_str(), nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
        t_held.insert({ view, *world });
    }

    // The answer of one evaluation, read as JSON text (or its error).
    struct Evaluated {
        std::optional<std::string> error;
        std::optional<std::string> json; // none: no JSON form
        bool is_string = false;
        std::string string;
    };

    Evaluated finish_eval(WebKitWebView* view, GAsyncResult* result)
    {
        Evaluated out;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, &error);
        if (!value) {
            out.error = error ? error->message : "the script failed";
            if (error)
                g_error_free(error);
            return out;
        }
        if (jsc_value_is_string(value)) {
            out.is_string = true;
            gchar* s = jsc_value_to_string(value);
            out.string = s ? s : "";
            g_free(s);
        }
        if (!jsc_value_is_undefined(value)) {
            gchar* json = jsc_value_to_json(value, 0);
            if (json)
                out.json = json;
            g_free(json);
        }
        g_object_unref(value);
        return out;
    }

    template<class Fn> struct Callback {
        Fn fn;
    };

    template<class Fn>
    void evaluate(
        WebKitWebView* view, std::optional<std::string> const& world, std::string const& script, Fn fn)
    {
        auto* cb = new Callback<Fn> { std::move(fn) };
        webkit_web_view_evaluate_javascript(
            view, script.c_str(), gssize(script.size()), world ? world->c_str() : nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Callback<Fn>> cb(static_cast<Callback<Fn>*>(data));
                cb->fn(finish_eval(WEBKIT_WEB_VIEW(source), result));
            },
            cb);
    }

    // A script in the page's world, its answer as JSON text (empty when it threw or has none).
    void run_script(WebKitWebView* view, std::string const& script, std::function<void(std::string)> done)
    {
        evaluate(view, std::nullopt, script, [done = std::move(done)](Evaluated e) {
            if (!done)
                return;
            if (!e.error)
                return done(e.json ? *e.json : std::string());
            // A script that fails as its process ends hears of it before the view does: its
            // answer waits a dispatch, by when the end is known (`Web::memory_ended`).
            auto* later = new std::function<void(std::string)>(std::move(done));
            g_idle_add_full(
                G_PRIORITY_DEFAULT_IDLE,
                +[](gpointer data) -> gboolean {
                    std::unique_ptr<std::function<void(std::string)>> fn(
                        static_cast<std::function<void(std::string)>*>(data));
                    (*fn)(std::string());
                    return G_SOURCE_REMOVE;
                },
                later, nullptr);
        });
    }

    // A script given before the page's first load, and its answer, if any.
    struct Queued {
        std::string script;
        std::function<void(std::string)> done;
    };

}

namespace {

    // A page's view and the GTK window that holds it, made and realized but not yet a tab's.
    struct Made {
        GtkWidget* window = nullptr;
        WebKitWebView* view = nullptr;
    };

    // A context whose page processes end once they pass the page memory limit (a page allocating
    // without end takes a gigabyte a second): WebKit frees what it can under pressure and ends
    // a page past the limit, and the watch ends one whose script never lets WebKit look.
    // All pages share one context, and so one network process and its cookies and caches, as a
    // browser's tabs do: a context of a page's own started a network process that outlived it.
    WebKitWebContext* limited_context()
    {
        static thread_local WebKitWebContext* t_context = nullptr;
        if (t_context)
            return WEBKIT_WEB_CONTEXT(g_object_ref(t_context));
        linux_::watch_page_memory(page_memory_limit_mb());
        auto* limits = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(limits, page_memory_limit_mb());
        // Each threshold is checked against the other as it is set: the strict one first.
        webkit_memory_pressure_settings_set_strict_threshold(limits, 0.75);
        webkit_memory_pressure_settings_set_conservative_threshold(limits, 0.5);
        webkit_memory_pressure_settings_set_kill_threshold(limits, 1.0);
        webkit_memory_pressure_settings_set_poll_interval(limits, 0.25);
        auto* context = WEBKIT_WEB_CONTEXT(
            g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", limits, nullptr));
        webkit_memory_pressure_settings_free(limits);
        t_context = context;
        return WEBKIT_WEB_CONTEXT(g_object_ref(context));
    }

    // A view made in steps, one GLib dispatch each, so that no step holds the UI thread for long:
    // its context, the view in it, its window realized, and for a blank page its load and a first
    // script.
    struct Steps {
        WebKitWebContext* context = nullptr;
        WebKitWebView* view = nullptr;
        std::optional<Made> made;
        bool blank = false;
        bool loading = false;
        // Which making this is: a step left over from one taken whole belongs to no other.
        unsigned id = 0;

        // The next step; true once every step is done.
        bool step()
        {
            if (!context && !view) {
                context = limited_context();
                return false;
            }
            if (!view) {
                view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
                g_object_unref(std::exchange(context, nullptr));
                WebKitSettings* settings = webkit_web_view_get_settings(view);
                webkit_settings_set_enable_developer_extras(settings, TRUE);
                // Nothing here reads the clipboard from a page; pages get no access to it.
                webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
                webkit_settings_set_enable_webgl(settings, TRUE);
                webkit_settings_set_enable_webaudio(settings, TRUE);
                webkit_settings_set_enable_page_cache(settings, TRUE);
                webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
                return false;
            }
            if (!made) {
                auto* window = gtk_window_new(GTK_WINDOW_POPUP);
                gtk_window_set_default_size(GTK_WINDOW(window), 1, 1);
                gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
                gtk_widget_realize(window);
                made = Made { window, view };
                return !blank;
            }
            if (!loading) {
                webkit_web_view_load_uri(view, "about:blank");
                loading = true;
                return false;
            }
            // A first script in a process starts its script engine: done here, not by the client's.
            webkit_web_view_evaluate_javascript(view, "0", 1, nullptr, nullptr, nullptr, nullptr, nullptr);
            return true;
        }
        Made finish()
        {
            while (!step()) { }
            return *made;
        }
    };

    Made make_view()
    {
        return Steps {}.finish();
    }

    // Making ahead: after a tenth of a second the first step, then a step a frame at low priority,
    // so that the window draws between them.
    struct Later {
        std::optional<Steps>* coming;
        std::optional<Made>* ready;
        unsigned id;

        void after(guint ms)
        {
            g_timeout_add_full(
                G_PRIORITY_LOW, ms,
                +[](gpointer data) -> gboolean {
                    auto* later = static_cast<Later*>(data);
                    auto& coming = *later->coming;
                    // Taken whole by a page that could not wait for it.
                    if (!coming || coming->id != later->id) {
                        delete later;
                    } else if (!coming->step()) {
                        later->after(16);
                    } else {
                        *later->ready = *coming->made;
                        coming.reset();
                        delete later;
                    }
                    return G_SOURCE_REMOVE;
                },
                this, nullptr);
        }
    };

    void make_later(std::optional<Steps>& coming, std::optional<Made>& ready, bool blank)
    {
        static thread_local unsigned t_made = 0;
        coming.emplace();
        coming->blank = blank;
        coming->id = ++t_made;
        (new Later { &coming, &ready, coming->id })->after(100);
    }

    // Making a view holds the UI thread for a frame or more (WebKit's start the first time): the
    // next tab's view is made ahead, when the UI thread is idle, and a new tab takes it.
    thread_local std::optional<Made> t_spare;
    thread_local std::optional<Steps> t_spare_coming;
    // Asked for before the engine was up: made once it is.
    thread_local bool t_spare_wanted = false;

    void make_spare_later()
    {
        if (t_spare || t_spare_coming)
            return;
        make_later(t_spare_coming, t_spare, false);
    }

    // The spare, finished now when it is still coming; else none.
    std::optional<Made> take_spare()
    {
        if (t_spare_coming) {
            auto made = t_spare_coming->finish();
            t_spare_coming.reset();
            return made;
        }
        return std::exchange(t_spare, std::nullopt);
    }

    // A blank page made ahead with its process started, for a DevTools client's next blank target:
    // its first script then needs no process to be started first.
    thread_local std::optional<Made> t_blank;
    thread_local std::optional<Steps> t_blank_coming;
    thread_local bool t_blanks = false;

    void make_blank_later()
    {
        if (!t_blanks || t_blank || t_blank_coming)
            return;
        make_later(t_blank_coming, t_blank, true);
    }

    // The main window, found once: its X11 window stays the same while the program runs.
    thread_local std::optional<std::uint64_t> t_parent;

    std::optional<std::uint64_t> parent_window()
    {
        if (!t_parent)
            t_parent = linux_::find_parent(long(getpid()));
        return t_parent;
    }

}

void linux_::forget_main_window()
{
    t_parent.reset();
}

void linux_::prepare_view()
{
    if (!ready())
        return;
    if (engine_started())
        return make_spare_later();
    t_spare_wanted = true;
    open_engine_ahead();
    ui::gtk_want();
}

void linux_::prepare_blank()
{
    if (!ready())
        return;
    t_blanks = true;
    if (engine_started())
        return make_blank_later();
    open_engine_ahead();
    ui::gtk_want();
}

bool linux_::starting_ahead()
{
    return (t_spare_wanted || t_blanks) && !engine_started();
}

void linux_::start_ahead()
{
    if (!(t_spare_wanted || t_blanks) || engine_started() || !engine_opened())
        return;
    // GTK starts on the UI thread, once the library is open, before any page is asked for.
    if (start_engine()) {
        t_spare_wanted = false;
        t_blanks = false;
        return;
    }
    (void)parent_window();
    if (std::exchange(t_spare_wanted, false))
        make_spare_later();
    make_blank_later();
}

struct Web::Native {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    ::Display* dpy = nullptr;
    ::Window xid = 0;
    std::unique_ptr<Wiring> wiring;
    bool committed = false;
    std::vector<Queued> queued;
    // Scripts given before the first load that want their answer: run once it has finished.
    std::vector<Queued> after_load;
    bool mapped = false;
    std::optional<Rect> placed;
    // The load under way failed: its finish is not reported as a page that loaded; and its
    // failure was told, which its finish does not undo.
    bool failed = false;
    bool told = false;
    // The address the load under way was started for, and whether it committed a page.
    std::string asked;
    bool landed = false;
    // The address of the page last committed. A step through the history or a reload starts with
    // the address of the page shown, not the one it goes to; and a blank page asked for may commit
    // after a newer load started. A blank commit after either is no refused address.
    std::string shown;
    bool stepped = false;
    bool blank_started = false;
    // The first load, started in a GLib dispatch of its own after the frame that made the tab:
    // starting it launches the page's process, some milliseconds on the UI thread.
    std::string pending;
    guint pending_source = 0;
    // The dialog the page's script waits on, held until it is answered.
    WebKitScriptDialog* dialog = nullptr;

    // The load asked for last, until its page commits or it fails: its number and address (as
    // WebKit writes it), whether it has started, and how often a page's own navigation stopped it
    // and it was asked for again.
    struct Ask {
        std::uint64_t id = 0;
        std::string uri;
        bool started = false;
        int again = 0;
    };
    std::optional<Ask> ask;
    std::uint64_t last_ask = 0;
    // The number of the load under way, 0 for one the page started itself.
    std::uint64_t current = 0;
    // The page's own navigation last refused while a load asked for was on its way: WebKit says
    // it failed, which is no failure of that load.
    std::string refused;
    // The address of the navigation last let go: the view's own address is the one asked for
    // last from the moment it is asked, before the page's navigation that goes on starts.
    std::string deciding;
    guint again_source = 0;
    guint ask_source = 0;

    std::uint64_t asking(std::string uri)
    {
        ask = Ask { ++t_asks, std::move(uri) };
        deciding.clear();
        // A load that never starts (a step within the page) stops guarding after a while.
        if (ask_source)
            g_source_remove(ask_source);
        ask_source = g_timeout_add(
            3000,
            +[](gpointer data) -> gboolean {
                auto* n = static_cast<Native*>(data);
                n->ask_source = 0;
                if (n->ask && !n->ask->started)
                    n->ask.reset();
                return G_SOURCE_REMOVE;
            },
            this);
        return last_ask = ask->id;
    }
    bool redirected = false;
    // The page's own navigation that started as a load was asked for reads as that load at
    // first (the view's address is already the one asked for): its address, committed or
    // failed, tells it apart.
    void not_asked(std::string const& uri)
    {
        if (ask && current == ask->id && !redirected && !uri.empty() && uri != ask->uri)
            current = 0;
    }
    // The load under way is done with, committed or failed: no longer guarded.
    void asked_done()
    {
        if (ask && ask->id == current)
            ask.reset();
    }
    // The load asked for was stopped by the page's own navigation: asked for again, a few times.
    void ask_again()
    {
        if (again_source || !ask || ask->again >= 5)
            return;
        again_source = g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            +[](gpointer data) -> gboolean {
                auto* n = static_cast<Native*>(data);
                n->again_source = 0;
                if (n->ask && !n->ask->started) {
                    ++n->ask->again;
                    webkit_web_view_load_uri(n->view, n->ask->uri.c_str());
                }
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

    ~Native()
    {
        if (stop_source)
            g_source_remove(stop_source);
        for (auto source : { again_source, ask_source })
            if (source)
                g_source_remove(source);
        close_dialog(false, {});
        drop_pending();
        if (view) {
            std::erase_if(t_held, [&](auto const& held) { return held.first == view; });
            // No page event may reach the handlers' data once it is gone.
            g_signal_handlers_disconnect_by_data(view, this);
            g_signal_handlers_disconnect_by_data(view, wiring.get());
        }
        if (window)
            retire(window, view);
    }

    // A page's process ends with its view, unless a script holds it busy and it never reads the
    // request to: the window goes out of sight at once, and the process is ended when it has not
    // answered within a second.
    // The window and the view are held (`hold`) from the tab's making to here and let go at the
    // end: a window the toolkit destroyed meanwhile (its X parent gone) is still an object here.
    static void retire(GtkWidget* window, WebKitWebView* view)
    {
        gtk_widget_hide(window);
        if (!view || !webkit_web_view_get_is_web_process_responsive(view)) {
            if (view)
                webkit_web_view_terminate_web_process(view);
            gtk_widget_destroy(window);
            if (view)
                g_object_unref(view);
            g_object_unref(window);
            return;
        }
        struct Closing {
            GtkWidget* window;
            WebKitWebView* view;
            GtkWidget* held_window = window;
            guint timer = 0;
            int holds = 2; // the probe's answer and the timer
            void end(bool terminate)
            {
                if (window) {
                    if (terminate)
                        webkit_web_view_terminate_web_process(view);
                    gtk_widget_destroy(window);
                    window = nullptr;
                }
                if (--holds == 0) {
                    g_object_unref(view);
                    g_object_unref(held_window);
                    delete this;
                }
            }
        };
        auto* closing = new Closing { window, view };
        closing->timer = g_timeout_add(
            1000,
            +[](gpointer data) -> gboolean {
                auto* c = static_cast<Closing*>(data);
                c->timer = 0;
                c->end(true);
                return G_SOURCE_REMOVE;
            },
            closing);
        webkit_web_view_evaluate_javascript(
            view, "0", 1, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* c = static_cast<Closing*>(data);
                if (auto* value
                    = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                    g_object_unref(value);
                if (c->timer) {
                    g_source_remove(c->timer);
                    c->timer = 0;
                    c->end(false);
                }
                c->end(false);
            },
            closing);
    }

    // A load stopped with no page and, so far, no failure: said to have failed once WebKit had
    // its moment to say why.
    guint stop_source = 0;
    void judge_stop()
    {
        if (stop_source)
            return;
        stop_source = g_timeout_add(
            250,
            +[](gpointer data) -> gboolean {
                auto* n = static_cast<Native*>(data);
                n->stop_source = 0;
                if (webkit_web_view_is_loading(n->view) || n->landed || n->told || n->asked.empty())
                    return G_SOURCE_REMOVE;
                n->failed = n->told = true;
                n->wiring->post(Failed { n->asked,
                    "Cannot load " + n->asked + ": the load stopped before a page came", n->current });
                n->asked_done();
                n->answer_queued();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    // The first load is over: the scripts that waited for it run, with their answers; when it
    // failed before any page came, there is none to run them in, and they answer empty.
    void answer_queued()
    {
        for (auto& q : std::exchange(after_load, {}))
            run_script(view, q.script, std::move(q.done));
        if (committed)
            return;
        for (auto& q : std::exchange(queued, {}))
            if (q.done)
                q.done(std::string());
    }

    // The page's process was ended for its memory (the limit, in MB), until the next load.
    std::optional<std::uint32_t> memory_ended;

    // Answers the open dialog, which lets the page's script go on; false when none is open.
    bool close_dialog(bool accept, std::string const& text)
    {
        auto* d = std::exchange(dialog, nullptr);
        if (!d)
            return false;
        auto type = webkit_script_dialog_get_dialog_type(d);
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(d, accept);
        else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT)
            // A prompt dismissed answers null: WebKit takes no text as that.
            webkit_script_dialog_prompt_set_text(d, accept ? text.c_str() : nullptr);
        webkit_script_dialog_close(d);
        webkit_script_dialog_unref(d);
        return true;
    }

    void load_later(std::string const& url)
    {
        pending = url;
        asking(url);
        pending_source = g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                auto* n = static_cast<Native*>(data);
                n->pending_source = 0;
                n->start_pending();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
    void drop_pending()
    {
        if (pending_source)
            g_source_remove(std::exchange(pending_source, 0));
        pending.clear();
    }
    // The first load now, when it has not started yet; false when there was none.
    bool start_pending()
    {
        if (pending.empty())
            return false;
        auto url = std::exchange(pending, std::string());
        drop_pending();
        webkit_web_view_load_uri(view, url.c_str());
        if (ask && ask->id == last_ask)
            ask->uri = uri_of(view);
        return true;
    }

    int scale() const { return std::max(1, gtk_widget_get_scale_factor(window)); }

    bool move_resize(Rect r)
    {
        placed = r;
        int s = scale();
        int x = int(std::lround(r.x * float(s))), y = int(std::lround(r.y * float(s)));
        int w = std::max(1, int(std::lround(std::max(r.w, 1.f) * float(s))));
        int h = std::max(1, int(std::lround(std::max(r.h, 1.f) * float(s))));
        // GTK keeps its own idea of the window's place and size, and applies it when it shows the
        // window: both are told. Inside the main window the coordinates are the parent's.
        gtk_window_move(GTK_WINDOW(window), x / s, y / s);
        gtk_window_resize(GTK_WINDOW(window), std::max(1, w / s), std::max(1, h / s));
        XMoveResizeWindow(dpy, xid, x, y, unsigned(w), unsigned(h));
        XFlush(dpy);
        return true;
    }

    bool show(bool on)
    {
        if (on) {
            gtk_widget_show_all(window);
            if (placed)
                move_resize(*placed);
            XMapRaised(dpy, xid);
        } else {
            XUnmapWindow(dpy, xid);
        }
        XFlush(dpy);
        mapped = on;
        return true;
    }
};

namespace {

    // A load's step: started, landed (its first commit runs the scripts held for it), finished.
    void load_changed(WebKitWebView* v, WebKitLoadEvent event, gpointer data)
    {
        auto* n = static_cast<Web::Native*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            n->failed = n->told = false;
            n->memory_ended.reset();
            n->landed = false;
            n->asked = uri_of(v);
            n->current = 0;
            auto starting = n->deciding.empty() ? n->asked : std::exchange(n->deciding, std::string());
            if (n->ask && n->ask->uri == starting) {
                n->ask->started = true;
                n->current = n->ask->id;
            }
            n->redirected = false;
            n->stepped = n->asked == n->shown;
            n->blank_started = n->blank_started || n->asked == "about:blank";
        } else if (event == WEBKIT_LOAD_REDIRECTED) {
            n->redirected = true;
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            n->landed = true;
            if (!n->committed) {
                n->committed = true;
                // Scripts given before the first commit that want no answer run now; the rest
                // wait for the page to have loaded.
                for (auto& q : std::exchange(n->queued, {})) {
                    if (q.done)
                        n->after_load.push_back(std::move(q));
                    else
                        webkit_web_view_evaluate_javascript(v, q.script.c_str(), gssize(q.script.size()),
                            nullptr, nullptr, nullptr, nullptr, nullptr);
                }
            }
            auto uri = uri_of(v);
            // A load asked for while the page's own was starting may take that one's place
            // without starting again: it is known by the page it commits.
            auto* resource = webkit_web_view_get_main_resource(v);
            auto const* committed = resource ? webkit_web_resource_get_uri(resource) : nullptr;
            if (n->ask && committed && n->ask->uri == committed)
                n->current = n->ask->id;
            else
                n->not_asked(committed ? committed : "");
            bool blank_asked = std::exchange(n->blank_started, false) || n->stepped;
            n->shown = uri;
            // WebKit shows a blank page in place of an address it will not load (a port it
            // does not allow), and reports no failure.
            if (uri == "about:blank" && !n->asked.empty() && n->asked != uri && !blank_asked) {
                n->failed = true;
                n->wiring->post(Failed { n->asked,
                    "Cannot load " + n->asked + ": the built-in browser does not load this address",
                    n->current });
            } else
                n->wiring->post(Started { std::move(uri), n->current });
            n->asked_done();
        } else if (event == WEBKIT_LOAD_FINISHED) {
            if (!std::exchange(n->failed, false))
                n->wiring->post(Finished { uri_of(v), n->current });
            n->answer_queued();
        }
    }

    // A page the view cannot show (a file to download) is not saved anywhere: the load fails,
    // saying so, and the pane and the agent tell it as they tell any load that failed.
    gboolean refuse_download(Web::Native* n, WebKitPolicyDecision* decision)
    {
        auto* d = reinterpret_cast<WebKitResponsePolicyDecision*>(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(d)
            || !webkit_response_policy_decision_is_main_frame_main_resource(d))
            return FALSE;
        auto* response = webkit_response_policy_decision_get_response(d);
        auto const* u = response ? webkit_uri_response_get_uri(response) : nullptr;
        auto const* mime = response ? webkit_uri_response_get_mime_type(response) : nullptr;
        std::string uri = u ? u : "";
        n->refused = uri;
        webkit_policy_decision_ignore(decision);
        n->failed = n->told = true;
        n->wiring->post(Failed { uri,
            "Cannot load " + uri + ": it is a file to download ("
                + std::string(mime && *mime ? mime : "no type")
                + "), which the built-in browser does not save; open it in your browser to save it",
            n->current });
        n->asked_done();
        return TRUE;
    }

    // While a load asked for is on its way, the page it leaves cannot navigate in its place (a
    // script's timer, a refresh): the agent's call is answered by the page it asked for. A
    // redirect of that load goes, and so does the user's own click, which takes the load's number.
    gboolean decide(
        WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        auto* n = static_cast<Web::Native*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return refuse_download(n, decision);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return FALSE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
        auto* request = action ? webkit_navigation_action_get_request(action) : nullptr;
        auto const* u = request ? webkit_uri_request_get_uri(request) : nullptr;
        std::string uri = u ? u : "";
        if (!n->ask) {
            n->deciding = uri;
            return FALSE;
        }
        if (!action || uri == n->ask->uri || webkit_navigation_action_is_redirect(action)) {
            n->deciding = uri;
            return FALSE;
        }
        if (webkit_navigation_action_is_user_gesture(action)) {
            n->ask->uri = n->deciding = uri;
            n->ask->started = false;
            return FALSE;
        }
        n->refused = uri;
        webkit_policy_decision_ignore(decision);
        // Refusing it may stop the load asked for with it, when that had not started.
        if (!n->ask->started)
            n->ask_again();
        return TRUE;
    }

    // What a page's loads say to its tab: started, landed, finished or failed.
    void connect_loads(WebKitWebView* view, Web::Native* raw)
    {
        g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), raw);
        g_signal_connect(view, "load-failed",
            G_CALLBACK(
                +[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) -> gboolean {
                    auto* n = static_cast<Web::Native*>(data);
                    // A load given up for a newer one is no failure to show, nor is its end; one
                    // asked for that the page's own navigation stopped is asked for again.
                    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
                        n->landed = true;
                        n->not_asked(uri ? uri : "");
                        if (n->ask && n->current == n->ask->id) {
                            n->ask->started = false;
                            n->ask_again();
                        }
                        n->current = 0;
                        return FALSE;
                    }
                    std::string url = uri ? uri : "";
                    // Refusing the page's own navigation may interrupt it, or the load asked for
                    // with it, which is then asked for again.
                    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
                        if (!n->refused.empty() && url == n->refused)
                            return TRUE;
                        if (n->ask && url == n->ask->uri && n->ask->again < 5) {
                            n->ask->started = false;
                            n->current = 0;
                            n->ask_again();
                            return TRUE;
                        }
                    }
                    n->not_asked(url);
                    n->failed = n->told = true;
                    std::string why = error && error->message ? error->message : "the load failed";
                    n->wiring->post(Failed { url, "Cannot load " + url + ": " + why, n->current });
                    n->asked_done();
                    n->answer_queued();
                    // Handled: the pane says why, in place of WebKit's own error page.
                    return TRUE;
                }),
            raw);
        g_signal_connect(view, "notify::is-loading",
            G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer data) {
                auto* n = static_cast<Web::Native*>(data);
                // A load WebKit drops before any page came (a redirect to a file, which it does not
                // follow) ends with no failure and no finish: it is said to have failed here.
                if (webkit_web_view_is_loading(v) || n->landed || n->failed || n->asked.empty())
                    return;
                // WebKit tells of a failure's reason after the load stopped: it is awaited first.
                n->judge_stop();
            }),
            raw);
        g_signal_connect(view, "decide-policy", G_CALLBACK(decide), raw);
    }

    // The rest the page says: whether it answers, its title, a new window it asks for, and a press
    // in it, which takes the keyboard there.
    void connect_page(WebKitWebView* view, Wiring* wiring, Web::Native* raw)
    {
        g_signal_connect(view, "notify::is-web-process-responsive",
            G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer data) {
                static_cast<Wiring*>(data)->post(
                    Responsive { webkit_web_view_get_is_web_process_responsive(v) != 0 });
            }),
            wiring);
        g_signal_connect(view, "web-process-terminated",
            G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                auto* n = static_cast<Web::Native*>(data);
                // Ended by us to restart it: the load that follows says how the page is.
                if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                    || (reason == WEBKIT_WEB_PROCESS_CRASHED && linux_::take_memory_kill())) {
                    n->memory_ended = page_memory_limit_mb();
                    n->wiring->post(Ended { *n->memory_ended });
                } else if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
                    n->wiring->post(Responsive { false });
            }),
            raw);
        g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer data) {
            auto const* t = webkit_web_view_get_title(v);
            static_cast<Wiring*>(data)->post(Title { t ? t : "" });
        }),
            wiring);
        g_signal_connect(view, "create",
            G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
                auto* request = webkit_navigation_action_get_request(action);
                auto const* u = request ? webkit_uri_request_get_uri(request) : nullptr;
                static_cast<Wiring*>(data)->post(NewWindow { u ? u : "" });
                // Refused: no second window ever opens; the tabs open the page instead.
                return nullptr;
            }),
            wiring);
        linux_::forward_shortcuts(GTK_WIDGET(view), wiring->tx);
        // A press in the page takes the X keyboard focus there: the page's window is a child the
        // window manager does not hand focus to.
        g_signal_connect(view, "button-press-event",
            G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer data) -> gboolean {
                auto* n = static_cast<Web::Native*>(data);
                XSetInputFocus(n->dpy, n->xid, RevertToParent, CurrentTime);
                return FALSE;
            }),
            raw);
    }

    char const* dialog_kind(WebKitScriptDialogType type)
    {
        switch (type) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            return "alert";
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            return "confirm";
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            return "prompt";
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            return "beforeunload";
        }
        return "alert";
    }

    // The page's dialogs are the pane's to show and the user's to answer: WebKit's own would draw
    // inside a page the agent may be working behind, and its script waits for the answer.
    void connect_dialogs(WebKitWebView* view, Web::Native* raw)
    {
        g_signal_connect(view, "script-dialog",
            G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) -> gboolean {
                auto* n = static_cast<Web::Native*>(data);
                // One at a time: a page's script waits on its dialog.
                n->close_dialog(false, {});
                n->dialog = webkit_script_dialog_ref(dialog);
                auto type = webkit_script_dialog_get_dialog_type(dialog);
                auto const* message = webkit_script_dialog_get_message(dialog);
                char const* text = type == WEBKIT_SCRIPT_DIALOG_PROMPT
                    ? webkit_script_dialog_prompt_get_default_text(dialog)
                    : "";
                // A message may run to megabytes; its start is all anyone reads.
                std::string said = message ? message : "";
                if (auto start = base::text::first_chars(said, 4000); start.size() < said.size())
                    said = std::string(start) + "\u2026";
                n->wiring->post(Dialog { dialog_kind(type), std::move(said), text ? text : "" });
                return TRUE;
            }),
            raw);
    }

    // The view made ahead for this tab, else one made now; the next tab's is made after. A blank
    // page takes the blank made ahead when its load is done: nothing is loaded again.
    Made take_view(std::string const& url, bool& blank)
    {
        std::optional<Made> made;
        if (url == "about:blank" && t_blank && !webkit_web_view_is_loading(t_blank->view)) {
            made = std::exchange(t_blank, std::nullopt);
            blank = true;
            make_blank_later();
        } else {
            made = take_spare();
            if (!made)
                made = make_view();
            make_spare_later();
        }
        return *made;
    }

}

base::Expected<std::shared_ptr<Web>> Web::create(
    std::string const& url, std::uint64_t tab, std::optional<MsgTx> tx)
{
    if (!linux_::ready())
        return std::unexpected(base::Error(base::ErrorKind::not_found, {}, not_ready));
    if (auto error = linux_::start_engine())
        return std::unexpected(*error);
    auto parent = parent_window();
    if (!parent)
        return std::unexpected(not_started("the window handle kind is not supported"));
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return std::unexpected(
            base::Error(base::ErrorKind::not_found, start_failed, "Couldn't find X11 Display"));

    auto native = std::make_unique<Native>();
    native->dpy = gdk_x11_display_get_xdisplay(display);
    native->wiring = std::make_unique<Wiring>(Wiring { tab, std::move(tx) });

    bool blank = false;
    auto made = take_view(url, blank);
    auto* view = made.view;
    native->view = WEBKIT_WEB_VIEW(g_object_ref(view));
    native->window = GTK_WIDGET(g_object_ref(made.window));
    GdkWindow* gdk_window = gtk_widget_get_window(native->window);
    if (!gdk_window)
        return std::unexpected(not_started("the page's window could not be made"));
    native->xid = gdk_x11_window_get_xid(gdk_window);
    XReparentWindow(native->dpy, native->xid, ::Window(*parent), 0, 0);
    XFlush(native->dpy);
    linux_::adopt_child(native->xid);

    auto* wiring = native->wiring.get();
    auto* raw = native.get();
    connect_loads(view, raw);
    connect_page(view, wiring, raw);
    connect_dialogs(view, raw);

    if (blank) {
        // Its load was seen by nobody: the tab hears of it now.
        native->committed = true;
        auto id = native->asking("about:blank");
        native->ask.reset();
        native->wiring->post(Started { "about:blank", id });
        native->wiring->post(Finished { "about:blank", id });
    } else
        native->load_later(url);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    return std::shared_ptr<Web>(new Web(std::move(native)));
}

Web::Web(std::unique_ptr<Native> native)
    : m_native(std::move(native))
{
}

Web::~Web() = default;

void Web::show(bool on)
{
    if (on == m_shown)
        return;
    if (m_native->show(on))
        m_shown = on;
    if (!on)
        linux_::take_focus_back();
}

void Web::frame(Rect r, double zoom)
{
    if (!m_bounds || !(*m_bounds == r)) {
        if (m_native->move_resize(r))
            m_bounds = r;
    }
    if (std::abs(zoom - m_zoom) > 1e-6) {
        m_zoom = zoom;
        webkit_web_view_set_zoom_level(m_native->view, zoom);
    }
}

void Web::place(std::optional<Rect> area, bool visible)
{
    if (area) {
        remember_area(*area);
        m_area = area;
        m_offscreen = false;
        auto f = fit(*area, m_viewport);
        frame(f.frame, f.zoom);
        show(visible && m_bounds.has_value());
        return;
    }
    if (visible && m_bounds) {
        if (!m_shown)
            show(true);
    } else if (!m_offscreen && m_shown)
        show(false);
}

void Web::place_offscreen()
{
    float w = 1024, h = 768;
    if (m_area)
        w = m_area->w, h = m_area->h;
    else if (auto last = last_area())
        w = last->w, h = last->h;
    if (m_viewport)
        w = float(m_viewport->width), h = float(m_viewport->height);
    m_offscreen = true;
    frame(Rect { -(2000 + w), 0, w, h }, 1.0);
    if (!m_shown && m_native->show(true))
        m_shown = true;
}

void Web::set_viewport(std::optional<Viewport> v)
{
    if (v == m_viewport)
        return;
    bool was_mobile = m_viewport && m_viewport->mobile;
    m_viewport = v;
    if (m_offscreen)
        place_offscreen();
    else if (m_area) {
        auto f = fit(*m_area, m_viewport);
        frame(f.frame, f.zoom);
    }
    bool mobile = v && v->mobile;
    if (mobile != was_mobile) {
        auto* settings = webkit_web_view_get_settings(m_native->view);
        webkit_settings_set_user_agent(settings, mobile ? mobile_agent : nullptr);
        reload();
    }
}

std::uint64_t Web::load(std::string const& url)
{
    m_native->close_dialog(false, {});
    m_native->drop_pending();
    webkit_web_view_load_uri(m_native->view, url.c_str());
    return m_native->asking(uri_of(m_native->view));
}

std::uint64_t Web::reload()
{
    if (m_native->start_pending())
        return m_native->last_ask;
    m_native->close_dialog(false, {});
    webkit_web_view_reload(m_native->view);
    return m_native->asking(uri_of(m_native->view));
}

std::uint64_t Web::restart(std::string const& url)
{
    m_native->close_dialog(false, {});
    m_native->drop_pending();
    webkit_web_view_terminate_web_process(m_native->view);
    webkit_web_view_load_uri(m_native->view, url.c_str());
    return m_native->asking(uri_of(m_native->view));
}

namespace {

    // The entry a step through the history goes to, empty when there is none.
    std::string step_target(WebKitWebView* view, bool back)
    {
        auto* list = webkit_web_view_get_back_forward_list(view);
        auto* item = !list ? nullptr
            : back         ? webkit_back_forward_list_get_back_item(list)
                           : webkit_back_forward_list_get_forward_item(list);
        auto const* u = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
        return u ? u : "";
    }

}

std::uint64_t Web::back()
{
    auto target = step_target(m_native->view, true);
    if (target.empty())
        return 0;
    m_native->close_dialog(false, {});
    eval("history.back()", nullptr);
    return m_native->asking(std::move(target));
}

std::uint64_t Web::forward()
{
    auto target = step_target(m_native->view, false);
    if (target.empty())
        return 0;
    m_native->close_dialog(false, {});
    eval("history.forward()", nullptr);
    return m_native->asking(std::move(target));
}

std::uint64_t Web::asked() const
{
    return m_native->last_ask;
}

std::optional<std::uint32_t> Web::memory_ended() const
{
    return m_native->memory_ended;
}

bool Web::answer_dialog(bool accept, std::string const& text)
{
    return m_native->close_dialog(accept, text);
}

void Web::eval(std::string const& script, std::function<void(std::string)> done)
{
    if (!m_native->committed) {
        m_native->queued.push_back(Queued { script, std::move(done) });
        return;
    }
    run_script(m_native->view, script, std::move(done));
}

void Web::eval_value(
    std::optional<std::string> world, std::string const& script, std::function<void(Outcome)> done)
{
    hold_world(m_native->view, world);
    evaluate(m_native->view, world, script, [done = std::move(done)](Evaluated e) {
        if (!done)
            return;
        if (e.error)
            return done(Outcome { *e.error });
        if (!e.json)
            return done(Outcome { NoJson {} });
        auto parsed = base::json::parse(*e.json);
        if (!parsed)
            return done(Outcome { NoJson {} });
        done(Outcome { std::move(*parsed) });
    });
}

void Web::call_async(std::optional<std::string> world, std::string const& body,
    std::function<void(base::Expected<std::string>)> done)
{
    hold_world(m_native->view, world);
    using Done = std::function<void(base::Expected<std::string>)>;
    auto* cb = new Done(std::move(done));
    webkit_web_view_call_async_javascript_function(
        m_native->view, body.c_str(), gssize(body.size()), nullptr, world ? world->c_str() : nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> cb(static_cast<Done*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (!value) {
                std::string why = error ? error->message : "the script failed";
                if (error)
                    g_error_free(error);
                if (*cb)
                    (*cb)(std::unexpected(base::Error(base::ErrorKind::other, {}, std::move(why))));
                return;
            }
            std::string text;
            if (jsc_value_is_string(value)) {
                gchar* s = jsc_value_to_string(value);
                text = s ? s : "";
                g_free(s);
            }
            g_object_unref(value);
            if (*cb)
                (*cb)(std::move(text));
        },
        cb);
}

void Web::history(std::function<void(std::size_t, std::vector<std::pair<std::string, std::string>>)> done)
{
    auto* list = webkit_web_view_get_back_forward_list(m_native->view);
    std::vector<std::pair<std::string, std::string>> entries;
    if (!list)
        return done(0, {});
    auto add = [&](WebKitBackForwardListItem* item) {
        auto const* u = webkit_back_forward_list_item_get_uri(item);
        auto const* t = webkit_back_forward_list_item_get_title(item);
        entries.emplace_back(u ? u : "", t ? t : "");
    };
    // WebKit gives the back list nearest first and the forward list farthest first; the entries run
    // oldest first.
    GList* back = g_list_reverse(webkit_back_forward_list_get_back_list(list));
    std::size_t index = 0;
    for (GList* i = back; i; i = i->next, ++index)
        add(WEBKIT_BACK_FORWARD_LIST_ITEM(i->data));
    g_list_free(back);
    if (auto* current = webkit_back_forward_list_get_current_item(list))
        add(current);
    GList* forward = g_list_reverse(webkit_back_forward_list_get_forward_list(list));
    for (GList* i = forward; i; i = i->next)
        add(WEBKIT_BACK_FORWARD_LIST_ITEM(i->data));
    g_list_free(forward);
    done(index, std::move(entries));
}

void Web::capture(CaptureRequest request, std::function<void(Captured)> done)
{
    struct Pending {
        CaptureRequest request;
        double zoom;
        double view_width;
        std::function<void(Captured)> done;
    };
    auto* p = new Pending { std::move(request), m_zoom,
        double(gtk_widget_get_allocated_width(GTK_WIDGET(m_native->view))), std::move(done) };
    webkit_web_view_get_snapshot(
        m_native->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface
                = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!surface) {
                std::string why = error ? error->message : "the page could not be captured";
                if (error)
                    g_error_free(error);
                return p->done(std::unexpected(base::Error(base::ErrorKind::other, {}, std::move(why))));
            }
            p->done(linux_::encode(surface, p->request, p->zoom, p->view_width));
        },
        p);
}

std::string Web::uri() const
{
    // Asked for and not started yet: WebKit gives the address it was asked for from the start.
    if (!m_native->pending.empty())
        return m_native->pending;
    return uri_of(m_native->view);
}

std::string Web::title() const
{
    auto const* t = webkit_web_view_get_title(m_native->view);
    return t ? t : "";
}

std::uint64_t Web::xid() const
{
    return m_native->xid;
}

void* page_widget(Web const& web)
{
    return web.m_native->view;
}

}
