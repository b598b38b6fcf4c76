#include <ui/gtk.hpp>

#include <ui/backend/desktop.hpp>
#include <ui/backend/gtk_calls.hpp>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace ui {

namespace {

    constexpr auto pump_interval = std::chrono::milliseconds(8);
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
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(Error { "GTK could not open the display" });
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
        std::fprintf(stderr, "ui: GTK could not be started: %s\n", up.error().message.c_str());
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
        co_await timer(more ? pass_again : pump_interval);
    }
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
        return done(PromptFailed { Error { "no path prompt on this desktop" } });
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
