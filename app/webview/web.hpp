#pragma once

// One live web page of the built-in browser: a WebKitGTK view in a GTK window that sits in an X11
// child of the main window. Made, placed, scripted and dropped on the UI thread only; its page
// events come back as `Msg::Web`. The WebKitGTK, GTK, GDK, cairo and X11 calls are linux/'s.

#include <app/core/msg.hpp>

#include <base/error.hpp>
#include <base/json/value.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace webview {

// A rectangle in logical pixels of the main window.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(Rect const&) const = default;
};

// A fixed page size in CSS pixels; mobile pages get a phone browser's user agent.
struct Viewport {
    double width = 0, height = 0;
    bool mobile = false;
    bool operator==(Viewport const&) const = default;

    // "mobile" (or "phone"), "tablet", "laptop", "desktop"; trimmed, any case.
    static std::optional<Viewport> preset(std::string_view name);
};

// Where a view goes over a pane and at what zoom: a fixed viewport is scaled down to fit (never
// up), centred across and at the top; without one the view is the pane at zoom 1.
struct Fit {
    Rect frame;
    double zoom = 1.0;
};
Fit fit(Rect area, std::optional<Viewport> const&);

// What `eval_value` answers: the script's error text, no value, or the parsed JSON value.
struct NoJson { };
using Outcome = std::variant<std::string, NoJson, base::json::Value>;

// A capture of the visible page: a clip in CSS pixels, an output size, PNG or JPEG.
struct CaptureRequest {
    struct Clip {
        double x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<Clip> clip;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> output;
    bool jpeg = false;
    double quality = 0.8;
};
using Captured = base::Expected<std::vector<std::uint8_t>>;

// One pointer action sent into a page; the order is the value's number.
enum class MouseAction : std::uint8_t { LeftDown, LeftDrag, LeftUp, Move, RightDown, RightUp };

namespace linux_ {
    // Set by start-up when GTK was started for the browser under X11.
    bool ready();
    void set_ready(bool);
    // The main window the pages sit in is found at the first page and kept while the program
    // runs; after this it is found again at the next (a test's own window, the one before closed).
    void forget_main_window();
    // Makes a page's view ahead, while the UI thread is idle, for the next tab that needs one.
    void prepare_view();
    // The same for blank pages with their process started, kept ready from now on.
    void prepare_blank();
    // Asked by the GTK pump: once the engine's library, opened ahead for a view or a blank page
    // asked for before any page, is open, GTK is started and their making begins.
    void start_ahead();
    // A view or a blank page is wanted ahead and the engine not started yet: the GTK pump looks
    // for its library now and then until start_ahead starts it.
    bool starting_ahead();
    // The page engine's processes (page, network and the rest) end with the window, however it
    // ends; a window killed outright leaves a record, by which the next start ends them.
    void end_engine_processes();
    void end_left_processes();
}

// The memory one page's process may use, in MB: `QVX_PAGE_MEMORY_MB` when set (at least 64),
// else a quarter of the machine's, from 1 GiB to 4 GiB. WebKit ends a process that passes it.
std::uint32_t page_memory_limit_mb();

// The pane rectangle any web view was last placed over.
std::optional<Rect> last_area();

class Web {
public:
    // Starts loading `url` at once; an error when there is no X11 and GTK, or the view cannot be
    // made.
    static base::Expected<std::shared_ptr<Web>> create(
        std::string const& url, std::uint64_t tab, std::optional<MsgTx> tx);
    ~Web();
    Web(Web const&) = delete;
    Web& operator=(Web const&) = delete;

    // Over a pane rectangle, or without one only shown or hidden.
    void place(std::optional<Rect> area, bool visible);
    // Kept alive and rendering at a realistic size, out of sight.
    void place_offscreen();
    void frame(Rect, double zoom);
    void set_viewport(std::optional<Viewport>);

    // Each load asked for has a number, greater than any asked before in any view; the page's
    // events of that load carry it (`Started::load`), and those of a load the page started
    // itself carry 0. While one is on its way a page's own navigation does not replace it.
    std::uint64_t load(std::string const& url);
    std::uint64_t reload();
    // Ends the page's process, which may be held by a script that never ends, and loads `url`
    // in a new one.
    std::uint64_t restart(std::string const& url);
    // 0 when there is no entry to go to.
    std::uint64_t back();
    std::uint64_t forward();
    // The number of the load asked for last (the first load's from the start).
    std::uint64_t asked() const;
    // Answers the dialog the page waits on (a `Dialog` event): accepted or not, and a prompt's
    // text; false when none is open. A load or a restart dismisses an open one.
    bool answer_dialog(bool accept, std::string const& text = {});
    // The page's process was ended for passing the page memory limit (that limit, in MB); none
    // once a load starts again. A script's failed answer comes after it is known.
    std::optional<std::uint32_t> memory_ended() const;
    // Runs a script in the page's own world; the result's JSON text, empty when it threw. Given
    // before the first load, it waits: one without a callback runs at the first commit, one with
    // a callback once that load has finished (empty when it failed before any page came).
    void eval(std::string const& script, std::function<void(std::string)> done);
    // The script in a world (none: the page's), its value read as JSON.
    void eval_value(
        std::optional<std::string> world, std::string const& script, std::function<void(Outcome)> done);
    // The body of an asynchronous function in a world (none: the page's), its promise awaited: the
    // text of a string result (empty for any other), or the error, the engine's message its cause.
    void call_async(std::optional<std::string> world, std::string const& body,
        std::function<void(base::Expected<std::string>)> done);
    // The back list, the current entry and the forward list, with the index of the current one.
    void history(std::function<void(std::size_t, std::vector<std::pair<std::string, std::string>>)> done);
    // A snapshot of the visible page, encoded.
    void capture(CaptureRequest, std::function<void(Captured)> done);

    // Input made by the application, dispatched through GTK as if typed or clicked; marked as
    // sent, so it never runs an application shortcut. Both need the view placed, on screen or off.
    // One key press or release from a DevTools key event's parameters ("type", "key", "code",
    // "text", "modifiers"); a lone modifier key sends nothing.
    base::Expected<void> key(base::json::Value const& params);
    // At a point in CSS pixels of the viewport, with DevTools modifier bits (1 Alt, 2 Ctrl, 4 Meta,
    // 8 Shift); two clicks or more on a press add a double-click press.
    base::Expected<void> mouse_with(
        MouseAction, std::int64_t clicks, std::uint32_t modifiers, double x, double y);

    std::optional<Viewport> const& viewport() const { return m_viewport; }
    double zoom() const { return m_zoom; }
    bool shown() const { return m_shown; }
    bool offscreen() const { return m_offscreen; }
    std::optional<Rect> const& bounds() const { return m_bounds; }
    std::optional<Rect> const& area() const { return m_area; }
    std::string uri() const;
    std::string title() const;
    // The X11 window that carries the page, for the keyboard focus.
    std::uint64_t xid() const;

    struct Native;

private:
    // The page's GTK widget, for the input synthesis beside the native side.
    friend void* page_widget(Web const&);
    explicit Web(std::unique_ptr<Native>);
    void show(bool);

    std::unique_ptr<Native> m_native;
    std::optional<Viewport> m_viewport;
    double m_zoom = 1.0;
    std::optional<Rect> m_bounds;
    std::optional<Rect> m_area;
    bool m_shown = false;
    bool m_offscreen = false;
};

}
