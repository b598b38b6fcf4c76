// GTK beside the real window: a WebKitGTK view hosted as an X11 child window inside the gallery's
// rectangle, the keyboard focus passed to it and back, and GTK's file chooser as the path prompt.

#include "gallery_window.hpp"

#include <ui/gtk.hpp>

#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <X11/Xlib.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace ui;
using namespace ui::testing;
using gallery_testing::GalleryWindow;

// The gallery window with GTK started on the same display and pumped from the UI loop: the
// process's one X server, where GTK stays once started.
struct GtkGallery : GalleryWindow {
    Task<void> pump;
    explicit GtkGallery(std::vector<std::string> const& programs = {})
        : GalleryWindow(programs, RealDisplay::Server::process)
    {
        if (problem())
            return;
        // Software drawing only: nothing may require a GPU.
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GDK_BACKEND", "x11", 1);
        if (auto started = gtk_start(); !started) {
            skip_reason = started.error().text();
            return;
        }
        pump = app->spawn(gtk_pump());
    }
};

::Window x_focus()
{
    ::Display* dpy = XOpenDisplay(nullptr);
    ::Window f = 0;
    int revert = 0;
    XGetInputFocus(dpy, &f, &revert);
    XCloseDisplay(dpy);
    return f;
}

std::uint32_t pixel_at(std::uint64_t window, Point p)
{
    auto shot = screenshot(window);
    return shot ? shot->at(int(p.x), int(p.y)) : 0;
}

TEST(GtkBeside, AHostedWebViewShowsItsPageInsideTheGallerysRectangle)
{
    GtkGallery g({ "xdotool" });
    UI_X11_REQUIRE(g.problem());
    GtkWidget* top = gtk_window_new(GTK_WINDOW_POPUP);
    GtkWidget* web = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(top), web);
    webkit_web_view_load_html(
        WEBKIT_WEB_VIEW(web), "<html><body style='margin:0;background:#ff00ff'></body></html>", nullptr);
    gtk_widget_show_all(top);
    auto child = std::uint64_t(gdk_x11_window_get_xid(gtk_widget_get_window(top)));
    auto slot = g.window().bounds_for_id("gallery/web-slot");
    ASSERT_TRUE(slot);
    auto* host = g.window().x11();
    host->place_child(child, *slot);
    auto ours = host->window_id();
    Point inside { slot->left() + slot->size.width / 2, slot->top() + slot->size.height / 2 };
    Point just_outside { slot->left() - 3, inside.y };
    // A web process starting on a loaded machine takes its time.
    EXPECT_TRUE(run_until(
        *g.app, [&] { return pixel_at(ours, inside) == 0xff00ff; }, std::chrono::seconds(90)))
        << std::hex << pixel_at(ours, inside);
    EXPECT_NE(pixel_at(ours, just_outside), 0xff00ffu);

    // The keyboard goes to the page and comes back with a press on our own content.
    host->give_focus(child);
    EXPECT_TRUE(run_until(*g.app, [&] { return x_focus() == ::Window(child); }));
    g.click_at(g.centre_of("gallery/click-me"));
    EXPECT_TRUE(run_until(*g.app, [&] { return x_focus() == ::Window(ours) && g.gallery().clicks() == 1; }));

    // Hidden, it moves out of sight and our drawing shows again.
    host->place_child(child, std::nullopt);
    EXPECT_TRUE(run_until(*g.app, [&] { return pixel_at(ours, inside) != 0xff00ff; }))
        << std::hex << pixel_at(ours, inside);
    // Gone while our window still holds it: GTK stays on this server for the next test, and would
    // unmap there a window that went with ours.
    gtk_widget_destroy(top);
    gdk_display_sync(gdk_display_get_default());
}

// Options live outside the coroutine: g++ 12 destroys a braced temporary inside co_await twice.
void ask(App& app, PathPromptOptions const& options, std::optional<PathPromptAnswer>& out)
{
    app.spawn([](App& app, PathPromptOptions o, std::optional<PathPromptAnswer>& out) -> Task<void> {
           out = co_await app.prompt_for_paths(o);
       }(app, options, out))
        .detach();
}

GtkWidget* shown_chooser()
{
    GtkWidget* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data)))
            found = GTK_WIDGET(t->data);
    g_list_free(tops);
    return found;
}

TEST(GtkBeside, ThePathPromptIsGtksFileChooser)
{
    GtkGallery g;
    UI_X11_REQUIRE(g.problem());
    test_support::TempDir folder;
    auto const& dir = folder.path();
    folder.write("a.txt", "a");
    folder.write("b.txt", "b");

    std::optional<PathPromptAnswer> answer;
    ask(*g.app, { true, false, true, "Attach" }, answer);
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(run_until(*g.app, [&] { return (dialog = shown_chooser()) != nullptr; }));
    EXPECT_FALSE(answer) << "the prompt answered before the user did";
    auto* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(accept);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(accept)), "Attach");
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog)));
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), (dir / "b.txt").c_str());
    // The folder loads asynchronously; accept once the file is selected.
    ASSERT_TRUE(run_until(*g.app, [&] {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        bool ready = files != nullptr;
        g_slist_free_full(files, g_free);
        return ready;
    }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(run_until(*g.app, [&] { return answer.has_value(); }));
    auto* chosen = std::get_if<PathsChosen>(&*answer);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->paths, (std::vector<std::string> { (dir / "b.txt").string() }));

    // A second prompt, cancelled.
    answer.reset();
    ask(*g.app, { false, true, false, "Open" }, answer);
    ASSERT_TRUE(run_until(*g.app, [&] { return (dialog = shown_chooser()) != nullptr; }));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(run_until(*g.app, [&] { return answer.has_value(); }));
    EXPECT_TRUE(std::holds_alternative<PromptCancelled>(*answer));
}

} // namespace
