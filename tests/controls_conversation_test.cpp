// The controls of the conversation in velquin-desktop under Xvfb against the engine double, used as
// a user uses them: one table of the composer's and the transcript's controls, each pressed once by
// a real click or keystroke through xdotool, with the command or change of view it must cause, seen
// through the automation socket.

#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <ui/backend/x11_testing.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using test_support::click;
using test_support::Desktop;
using test_support::hover;
using test_support::label_of;
using test_support::listed;
using test_support::press_keys;
using test_support::type_text;
using test_support::until;
using test_support::xdo;

// Drives the desktop program with real presses and checks each effect in the state it reports. The
// main test runs a table of rows in order on one running program: a row's preparation, its press,
// what the press opened, then a check polled for up to ten seconds. Rows build on each other,
// through the program's state and through the ids and measurements noted in shared variables, so a
// row cannot be moved or dropped without following its neighbours. The helpers read state, measure
// drawn elements or speak to the X server. A second test covers the folder chooser as a modal
// dialog.
struct ControlsConversationTest : test_support::XvfbTest { };

// Anything that is not an array counts as 0, so a caller that waits for 0 accepts a value of
// another kind as well as an empty list.
std::size_t size_at(Desktop& app, std::string_view pointer)
{
    auto v = app.at(pointer);
    return v.is_array() ? v.as_array().size() : 0;
}

// Whether any element of the last frame has an id that begins so (a renderer's blocks, a detail).
bool drawn_with_prefix(Desktop& app, std::string_view prefix)
{
    auto all = app.ask(R"({"cmd":"elements","all":true})");
    auto const* list = all.is_object() ? all.as_object().if_contains("elements") : nullptr;
    if (list && list->is_array())
        for (auto const& e : list->as_array())
            if (auto const* id = e.as_object().if_contains("id"); id && id->is_string())
                if (std::string_view(id->get_string()).starts_with(prefix))
                    return true;
    return false;
}

// How far below the top of one element another one starts, or 0 when either is not drawn.
double gap_between(Desktop& app, std::string_view upper, std::string_view lower)
{
    auto a = test_support::bounds_of(app, upper);
    auto b = test_support::bounds_of(app, lower);
    // Index 1 is the top edge, and the upper element's height is not taken off: tops at 100 and
    // 340 give 240. The gap therefore shrinks when the upper element folds, which is how the rows
    // see a block close. It is negative when the second element starts higher than the first.
    return a && b ? (*b)[1] - (*a)[1] : 0;
}

// The gap once it holds over the next frame (or a quiet moment), else 0: a list lays out what has
// just arrived over a frame or two.
double settled_gap(Desktop& app, std::string_view upper, std::string_view lower)
{
    auto frames = app.window_at("/frames");
    auto first = gap_between(app, upper, lower);
    if (first <= 0)
        return 0;
    // The result of this wait is not looked at: a window that draws no new frame within 300 ms has
    // come to rest, and is measured again like one that drew.
    until([&] { return app.window_at("/frames") != frames; }, 300ms);
    // The two measurements must be exactly equal. 240 followed by 232 gives 0, which makes the
    // polling caller try again; 240 twice gives 240.
    return gap_between(app, upper, lower) == first ? first : 0;
}

bool running(Desktop& app)
{
    // Looks at the rows of all listed sessions, not just the active one, so a turn that runs in
    // another session counts too.
    auto rows = app.at("/sessions");
    if (rows.is_array())
        for (auto const& r : rows.as_array())
            if (r.as_object().at("running") == Value(true))
                return true;
    return false;
}

std::vector<std::string> attached(Desktop& app)
{
    std::vector<std::string> out;
    auto v = app.at("/composer/attachments");
    // Only the file name is kept, in the composer's order, so two files of the same name from
    // different folders look alike here.
    if (v.is_array())
        for (auto const& a : v.as_array())
            out.push_back(fs::path(std::string(a.as_object().at("path").get_string())).filename());
    return out;
}

// The last message of that role, and the index of its first part that passes.
std::optional<std::pair<std::string, std::size_t>> find_part(
    Desktop& app, std::string_view role, std::function<bool(base::json::Object const&)> const& wanted)
{
    auto t = app.at("/transcript");
    if (!t.is_array())
        return std::nullopt;
    auto const& list = t.as_array();
    // Goes from the newest message back, and the first one with the role decides: when none of its
    // parts passes, the answer is nullopt and older messages are not tried. Callers that expect a
    // part still to come therefore poll.
    for (auto m = list.rbegin(); m != list.rend(); ++m) {
        auto const& o = m->as_object();
        if (o.at("role").get_string() != role)
            continue;
        auto const& parts = o.at("parts").as_array();
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (wanted(parts[i].as_object()))
                return std::pair { std::string(o.at("id").get_string()), i };
        return std::nullopt;
    }
    return std::nullopt;
}

std::function<bool(base::json::Object const&)> tool(std::string name)
{
    // The name is captured by copy because the predicate is kept and called after this function
    // has returned. A part without a "tool" string simply does not match.
    return [name](base::json::Object const& p) {
        auto const* t = p.if_contains("tool");
        return t && t->is_string() && t->get_string() == name;
    };
}

// One control of the table: what is pressed (an element's id, "key " and the keys typed on
// whatever has the keyboard, "drop " and the element the files are dropped on, or "beside ", an
// element and another: a point of the second the first does not cover), what it must
// cause, and how the snapshot shows it. "{name}" in the id stands for a value an earlier step noted.
struct Row {
    std::string press;
    std::string effect;
    // Polled again and again until it holds, so it should only read state: a press in here would
    // be repeated.
    std::function<bool(Desktop&)> done;
    // Runs before the marks in `press` are filled, so a value noted here can already be used in
    // the same row's id.
    std::function<void(Desktop&)> before = nullptr;
    std::function<void(Desktop&)> after = nullptr; // what the press opened needs (a dialog)
    std::vector<fs::path> dropped = {};
};

// The value of "{name}" marks in an id, as the steps noted them.
std::string filled(std::string id, std::map<std::string, std::string> const& values)
{
    // With ls noted as "m1:2", "tool-{ls}" becomes "tool-m1:2"; the 2 added to the name's length
    // covers the braces. A mark whose name has not been noted stays in the id. Each search starts
    // again at the front, so a value must not contain its own mark, or the loop would not end.
    for (auto const& [name, value] : values)
        for (auto at = id.find("{" + name + "}"); at != std::string::npos; at = id.find("{" + name + "}"))
            id.replace(at, name.size() + 2, value);
    return id;
}

// Closes the platform's file chooser of that title with Escape once it shows.
bool cancel_chooser(Desktop& app, std::string const& title = "Choose files")
{
    // The title stands between single quotes in a shell line, so it must not contain one. The
    // dialog is given the focus by name because Escape goes to whatever window has it, and the
    // pauses leave it time to take the key and to close.
    return xdo(app.pid,
        "d=$(timeout 15 xdotool search --sync --onlyvisible --name '" + title
            + "' | head -n1) && xdotool windowfocus --sync \"$d\" && sleep 0.5 && xdotool key Escape && "
              "sleep 1");
}

// The program's window, as xdo() finds it.
std::uint64_t window_of(Desktop& app)
{
    std::string line
        = "xdotool search --onlyvisible --pid " + std::to_string(app.pid) + " 2>/dev/null | head -n1";
    std::string out;
    if (FILE* p = ::popen(line.c_str(), "r")) {
        char buffer[64];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        ::pclose(p);
    }
    // When no window was found the output is empty and parses to 0, which the callers take as "no
    // window".
    return std::strtoull(out.c_str(), nullptr, 10);
}

// Drops files on a point of the window as a file manager drags them there (the XDND protocol):
// enter, position, drop, the paths handed over as a uri-list when the window asks, and its word
// that it has them.
bool drop_files(std::uint64_t target, int x, int y, std::vector<fs::path> const& paths)
{
    ::Display* d = XOpenDisplay(nullptr);
    if (!d || !target)
        return false;
    // False means "not only if it exists": an atom nobody has used yet is created, so the messages
    // below always have a name to carry.
    auto atom = [&](char const* name) { return XInternAtom(d, name, False); };
    ::Window root = DefaultRootWindow(d);
    ::Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    Atom const uri_list = atom("text/uri-list");
    // The target fetches the paths by asking the owner of this selection, so the source must own
    // it before the drag is announced. The source window is never mapped; it exists to own the
    // selection and to receive the replies.
    XSetSelectionOwner(d, atom("XdndSelection"), source, CurrentTime);
    int rx = 0, ry = 0;
    ::Window child = 0;
    // The protocol gives positions relative to the root window, while x and y are relative to the
    // target. With the target's origin at (100, 50), the point (20, 30) becomes (120, 80). The
    // child that the call also reports is not used.
    XTranslateCoordinates(d, ::Window(target), root, x, y, &rx, &ry, &child);
    auto send = [&](char const* type, std::array<long, 5> data) {
        // Starting from an all-zero event keeps fields that are not set below at 0. Format 32
        // means the data travels as C longs in Xlib's interface, whatever their width, hence the
        // array of five longs.
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.display = d;
        e.xclient.window = ::Window(target);
        e.xclient.message_type = atom(type);
        e.xclient.format = 32;
        for (std::size_t i = 0; i < data.size(); ++i)
            e.xclient.data.l[i] = data[i];
        XSendEvent(d, ::Window(target), False, NoEventMask, &e);
        XFlush(d);
    };
    std::string uris;
    for (auto const& p : paths)
        uris += "file://" + p.native() + "\r\n";
    // The top byte of the second value is the protocol version, 5. Its lowest bit is left 0, which
    // says that at most three types are offered and that they stand in the last three slots; here
    // the uri-list is the only one.
    send("XdndEnter", { long(source), 5L << 24, long(uri_list), 0, 0 });
    // The root position is packed into one value, x in the upper 16 bits and y in the lower: (120,
    // 80) gives 120 * 65536 + 80 = 7864400.
    send("XdndPosition",
        { long(source), 0, long(rx) << 16 | long(ry), CurrentTime, long(atom("XdndActionCopy")) });
    bool dropped = false, finished = false;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        // XNextEvent blocks on an empty queue, which would carry the loop past its deadline, so it
        // is called only when an event is pending.
        while (!finished && XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            // The drop goes out after the target's first status message. Further status messages
            // may follow, and `dropped` keeps them from causing a second drop.
            if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus") && !dropped) {
                send("XdndDrop", { long(source), 0, CurrentTime, 0, 0 });
                dropped = true;
            } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
                finished = true;
            } else if (e.type == SelectionRequest) {
                // This refers into `e`, so the reply is built in an event of its own and `e` stays
                // untouched until the reply is sent.
                auto const& r = e.xselectionrequest;
                XEvent n {};
                n.xselection.type = SelectionNotify;
                n.xselection.display = d;
                n.xselection.requestor = r.requestor;
                n.xselection.selection = r.selection;
                n.xselection.target = r.target;
                n.xselection.time = r.time;
                // A property of 0 tells the requestor that the conversion is refused. That stays
                // the answer for any type other than the uri-list.
                n.xselection.property = 0;
                if (r.target == uri_list) {
                    // The data must be in the requestor's property before the notification goes
                    // out, because the requestor reads it on that notice. Format 8 makes the
                    // length a count of bytes.
                    XChangeProperty(d, r.requestor, r.property, uri_list, 8, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(uris.data()), int(uris.size()));
                    n.xselection.property = r.property;
                }
                XSendEvent(d, r.requestor, False, NoEventMask, &n);
                XFlush(d);
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    // The source window has to live until the target reports that it is done, since the requests
    // for the paths go to it. When the ten seconds run out first, the result is false.
    XDestroyWindow(d, source);
    XCloseDisplay(d);
    return finished;
}

// Presses a point of `target` that `cover` does not cover, at the target's middle height: to the
// right of the cover where there is room, else to its left.
bool press_beside(Desktop& app, std::string const& cover, std::string const& target)
{
    auto c = test_support::bounds_of(app, cover);
    auto t = test_support::bounds_of(app, target);
    if (!c || !t)
        return false;
    double left = (*t)[0], right = (*t)[0] + (*t)[2];
    double cover_left = (*c)[0], cover_right = (*c)[0] + (*c)[2];
    double y = (*t)[1] + (*t)[3] / 2;
    // For a target from 100 to 900 and a cover from 300 to 600, 300 pixels are free on the right
    // and x is 750. With the cover ending at 895 only 5 are free, not more than 8, so x is the
    // middle of the left part, 200.
    double x = right - cover_right > 8 ? (cover_right + right) / 2 : (left + cover_left) / 2;
    // Catches a target with no free part. With a cover from 50 to 950 over a target from 100 to
    // 900, x comes out as 75, left of the target, and no press is made.
    bool covered = x >= cover_left && x <= cover_right && y >= (*c)[1] && y <= (*c)[1] + (*c)[3];
    if (covered || x <= left || x >= right)
        return false;
    return test_support::click_at(app, static_cast<int>(x), static_cast<int>(y));
}

bool chooser_shown()
{
    // Only the exit status counts: 0 when a window matched. Without --sync the search looks once
    // and does not wait, which suits a check that is itself polled.
    return std::system("xdotool search --onlyvisible --name 'Choose files' >/dev/null 2>&1") == 0;
}

static constexpr unsigned char png[] = { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x4b, 0x6d, 0x29, 0xdc, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0x80, 0x15, 0x61, 0x17, 0x1d, 0xb4, 0x12, 0x00, 0x28, 0xff, 0x3f, 0xc1, 0x6e, 0xec, 0xdf,
    0x61, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82 };

TEST_F(ControlsConversationTest, EveryControlOfTheComposerAndTheTranscriptDoesWhatItSays)
{
    Desktop app(test_support::DesktopOptions {
        VELQUIN_DESKTOP, true, std::nullopt, std::nullopt, { "VELQUIN_DOUBLE_CHOICES=1" } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    auto project = app.dir.path() / "project";
    // Three names that share "notes-", so typing "@notes-" offers three suggestions. NOTES.md
    // below has no hyphen and stays out of that count.
    for (char const* name : { "notes-1.md", "notes-2.md", "notes-3.md" })
        std::ofstream(project / name) << "# " << name << "\n";
    std::ofstream(project / "NOTES.md") << "# Notes\n";
    std::ofstream(project / "todo.txt") << "one\ntwo\n";
    std::ofstream(project / "dot.png", std::ios::binary)
        .write(reinterpret_cast<char const*>(png), sizeof png);
    ASSERT_EQ(base::json::write(app.action("new_session")), R"({"ok":true})") << app.log();
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); })) << app.log();
    // The shells the turns leave running are the test's to end.
    struct EndShell {
        fs::path pid_file;
        void operator()() const
        {
            // Text without a number parses to 0. The test for a positive value matters because
            // kill() with 0 or a negative number addresses process groups, the test's own among
            // them.
            if (auto pid = std::atoi(test_support::read_file(pid_file).c_str()); pid > 0)
                ::kill(pid, SIGKILL);
            // With the file gone, the second call, from the destructor, does not signal the same
            // number again after it may have passed to another process.
            fs::remove(pid_file);
        }
        // Ends the shell even when an assertion leaves the test early. The object is declared
        // after `app` and so destroyed before it, while the program and its directory are still
        // held.
        ~EndShell() { (*this)(); }
    } const end_shell { project / ".background-pid" };

    // Filled while the rows run, not while the table is built: the rows' lambdas hold this and the
    // two variables below by reference and read them when called. A copy taken in a lambda would
    // stay empty.
    std::map<std::string, std::string> values;
    // The transcript's length before the rewind, which the undo has to bring back exactly.
    std::size_t messages = 0;
    // Measured anew later for the subagent's report and the reply's footer.
    double tall = 0; // from the thinking block's top to the live row's, the block open
    // The helpers from here on make the checks and steps of the table. Their closures keep the
    // arguments by copy, because the rows call them long after the helper has returned.
    auto text
        = [](std::string want) { return [want](Desktop& a) { return a.text_at("/composer/text") == want; }; };
    auto focus_on = [](std::string id) { return [id](Desktop& a) { return a.text_at("/focus/id") == id; }; };
    auto shows = [](std::string id) { return [id](Desktop& a) { return listed(a, id); }; };
    auto pane
        = [](std::string name) { return [name](Desktop& a) { return a.text_at("/panes/right") == name; }; };
    auto said = [](std::string line) {
        return [line](Desktop& a) { return a.transcript_text().find(line) != std::string::npos; };
    };
    auto click_first = [](std::string id) { return [id](Desktop& a) { ASSERT_TRUE(click(a, id)) << id; }; };
    auto typed = [](std::string t) { return [t](Desktop& a) { ASSERT_TRUE(type_text(a, t)); }; };
    // Waits for the exact count so that the key pressed next meets the finished list; an arrow
    // pressed on a list still filling could end on another file.
    auto suggestions = [](std::size_t n) {
        return [n](Desktop& a) {
            ASSERT_TRUE(until([&] { return size_at(a, "/composer/suggestions") == n; }))
                << base::json::write(a.at("/composer"));
        };
    };
    // A fatal assertion in `one` leaves only that lambda, so `two` still runs after it; the loop
    // over the rows notices the failure afterwards.
    auto both = [](std::function<void(Desktop&)> one, std::function<void(Desktop&)> two) {
        return [one, two](Desktop& a) {
            one(a);
            two(a);
        };
    };
    auto idle = [](Desktop& a) { ASSERT_TRUE(until([&] { return !running(a); })) << a.log(); };
    // A prompt sent as the automation sends it, once the turn before has ended.
    auto prompt = [&](std::string words) {
        return [&, words](Desktop& a) {
            // A prompt sent during a turn would wait in line instead of starting its own, as the
            // rows on Send now show.
            idle(a);
            a.action("set_composer", base::json::write(Value(base::json::Object { { "text", words } })));
            ASSERT_EQ(base::json::write(a.action("send")), R"({"ok":true})") << a.log();
        };
    };
    auto note_part
        = [&](std::string name, std::string role, std::function<bool(base::json::Object const&)> pick) {
              return [&, name, role, pick](Desktop& a) {
                  std::optional<std::pair<std::string, std::size_t>> found;
                  // The assignment inside the condition keeps the part found by the last poll, so
                  // it need not be looked up a second time.
                  ASSERT_TRUE(until([&] { return (found = find_part(a, role, pick)).has_value(); }))
                      << base::json::write(a.at("/transcript"));
                  // Stored as the message's id, a colon and the part's index, the form that the
                  // ids of steps and blocks end in: part 2 of message "m1" is "m1:2".
                  values[name] = found->first + ":" + std::to_string(found->second);
              };
          };
    auto note_reply_index = [&](Desktop& a) {
        auto size = size_at(a, "/transcript");
        // Counts an unsigned index down without wrapping below 0: a size of 4 tries 3, 2, 1 and 0.
        // The position is noted instead of the id because the ids of the changes view and of its
        // files are built on it.
        for (std::size_t i = size; i-- > 0;)
            if (a.text_at("/transcript/" + std::to_string(i) + "/role") == "assistant") {
                values["t"] = std::to_string(i);
                return;
            }
    };

    std::vector<Row> rows = {
        // The composer's field and its text events.
        { "composer", "a press in the box gives the field the keyboard", focus_on("composer") },
        { "key shift+Return", "a line break: Changed reaches the composer, nothing is sent",
            [](Desktop& a) {
                return a.text_at("/composer/text") == "ab\n" && size_at(a, "/transcript") == 0;
            },
            typed("ab") },
        { "key ctrl+a BackSpace", "select-all, then the selection deleted", text("") },
        { "key Tab", "with no suggestions Tab moves the keyboard on",
            [](Desktop& a) {
                // An empty focus id would also differ from "composer", so it is ruled out: the
                // keyboard must have gone to another element.
                return !a.text_at("/focus/id").empty() && a.text_at("/focus/id") != "composer";
            } },
        // A file mention's suggestions: the arrows wrap, Enter and Tab take the highlighted row.
        { "key Down Return", "Down, then Enter takes the second file instead of sending",
            [](Desktop& a) {
                // The first row is highlighted when the list opens, so a single Down reaches
                // notes-2.md. The blank added after the name lets the next mention be typed
                // straight on.
                return a.text_at("/composer/text") == "@notes-2.md " && size_at(a, "/transcript") == 0;
            },
            both(click_first("composer"), both(typed("@notes-"), suggestions(3))) },
        { "key Up Tab", "Up on the first row wraps to the last, Tab takes it",
            text("@notes-2.md @notes-3.md "), both(typed("@notes-"), suggestions(3)) },
        { "key Escape", "Escape closes the suggestions and keeps the text",
            [](Desktop& a) {
                return size_at(a, "/composer/suggestions") == 0
                    && a.text_at("/composer/text") == "@notes-2.md @notes-3.md @notes-";
            },
            both(typed("@notes-"), suggestions(3)) },
        { "suggestion-2", "the pressed row is taken, not the highlighted one; the field has the keyboard",
            [](Desktop& a) {
                // Rows count from 0, so suggestion-2 is notes-3.md. Taking the highlighted first
                // row instead would have put notes-1.md here.
                return a.text_at("/composer/text") == "@notes-2.md @notes-3.md @notes-3.md "
                    && a.text_at("/focus/id") == "composer";
            },
            [&](Desktop& a) {
                // The row before closed the suggestions with Escape and left "@notes-" in the
                // field. Deleting the hyphen and typing it again changes the text, which brings
                // the list back without altering what is expected.
                ASSERT_TRUE(press_keys(a, "BackSpace"));
                typed("-")(a);
                suggestions(3)(a);
            } },
        { "send", "send: the prompt posted, the composer empty",
            [](Desktop& a) {
                // Two entries, so that the prompt alone does not satisfy the check.
                return size_at(a, "/transcript") >= 2 && a.text_at("/composer/text").empty();
            } },
        // Attachments: the chooser, a picture's thumbnail, a file's chip and their remove buttons.
        { "attach",
            "the platform's file chooser shows; cancelled, it attaches nothing and the window lives on",
            [](Desktop& a) { return !chooser_shown() && attached(a).empty() && !a.exited(); }, idle,
            [&](Desktop& a) { ASSERT_TRUE(cancel_chooser(a)); } },
        { "open-folder", "the folder chooser shows too; cancelled, the window lives on",
            [](Desktop& a) { return !a.exited() && a.engine_ready(); }, nullptr,
            [](Desktop& a) { ASSERT_TRUE(cancel_chooser(a, "Choose a folder")); } },
        { "attachment-0", "the picture's thumbnail opens the lightbox", shows("lightbox"),
            [&](Desktop& a) {
                a.action("attach_file",
                    base::json::write(
                        Value(base::json::Object { { "path", (project / "dot.png").native() } })));
                ASSERT_TRUE(until([&] { return listed(a, "attachment-0"); })) << a.log();
            } },
        { "key Escape", "which Escape closes", [](Desktop& a) { return !listed(a, "lightbox"); } },
        { "remove-attachment-1", "the file's remove button: the file no longer attached, and not opened",
            [](Desktop& a) {
                // The chip itself opens its file when pressed, as the next row shows, so a pane
                // still at "none" proves the press stayed with the remove button.
                return attached(a) == std::vector<std::string> { "dot.png" }
                && a.text_at("/panes/right") == "none";
            },
            [&](Desktop& a) {
                a.action("attach_file",
                    base::json::write(
                        Value(base::json::Object { { "path", (project / "todo.txt").native() } })));
                ASSERT_TRUE(until([&] { return listed(a, "attachment-1"); }));
            } },
        { "attachment-1", "the file's chip opens it in the file pane",
            [](Desktop& a) {
                return a.text_at("/panes/right") == "file" && a.text_at("/file/path").ends_with("todo.txt");
            },
            [&](Desktop& a) {
                a.action("attach_file",
                    base::json::write(
                        Value(base::json::Object { { "path", (project / "todo.txt").native() } })));
                ASSERT_TRUE(until([&] { return listed(a, "attachment-1"); }));
            } },
        { "remove-attachment-0", "the picture's remove button: only the file left, no lightbox",
            [](Desktop& a) {
                return attached(a) == std::vector<std::string> { "todo.txt" } && !listed(a, "lightbox");
            },
            [](Desktop& a) { a.action("open_pane", R"({"pane":"none"})"); } },
        { "drop composer-card",
            "files dropped on the card: attach_file for each (read side by side, in any order)",
            [](Desktop& a) {
                auto files = attached(a);
                std::sort(files.begin(), files.end());
                return files
                    == std::vector<std::string> { "notes-1.md", "notes-2.md", "notes-3.md", "todo.txt" };
            },
            nullptr, nullptr, { project / "notes-1.md", project / "notes-3.md", project / "notes-2.md" } },
        // The agent picker and its keys.
        { "agent-pill", "open_agent_picker: the picker shows", shows("agent-picker"),
            [](Desktop& a) {
                // Removes the first attachment until none is left, each time waiting for the count
                // to fall: asking again too early would count a list that is about to change. If
                // the count does not fall, the assertion leaves the lambda and so the loop.
                while (!attached(a).empty()) {
                    auto n = attached(a).size();
                    a.action("remove_attachment", R"({"index":0})");
                    ASSERT_TRUE(until([&] { return attached(a).size() < n; }));
                }
            } },
        { "key Up Return", "Up on the first agent wraps to the last; Enter sets it and closes the picker",
            [](Desktop& a) {
                // The picker was opened by the row before with build in use, the first agent, so
                // Up has to go round to plan.
                return label_of(a, "agent-pill") == "Agent: plan" && !listed(a, "agent-picker");
            } },
        { "key Down Return", "Down on the last agent wraps to the first",
            [](Desktop& a) {
                // The highlight starts on the agent in use, now plan. Had it started on build,
                // Down would have moved away from it and the label could not read build.
                return label_of(a, "agent-pill") == "Agent: build" && !listed(a, "agent-picker");
            },
            both(click_first("agent-pill"),
                [](Desktop& a) { ASSERT_TRUE(until([&] { return listed(a, "agent-picker"); })); }) },
        { "key Escape", "Escape closes the picker and the composer has the keyboard",
            [](Desktop& a) { return !listed(a, "agent-picker") && a.text_at("/focus/id") == "composer"; },
            both(click_first("agent-pill"),
                [](Desktop& a) { ASSERT_TRUE(until([&] { return listed(a, "agent-picker"); })); }) },
        { "agent-plan", "set_agent from the agent's row",
            [](Desktop& a) {
                // The rows before left build in use and then closed the picker without a choice,
                // so plan in the label can only come from this press.
                return label_of(a, "agent-pill") == "Agent: plan" && !listed(a, "agent-picker");
            },
            click_first("agent-pill") },
        { "agent-pill", "the pill opens the picker", shows("agent-picker") },
        { "agent-pill", "and closes it", [](Desktop& a) { return !listed(a, "agent-picker"); } },
        // The model picker: its rows, its search field's Enter and Escape, a press outside it.
        { "model-pill", "open_model_picker: the picker with its search field", shows("model-picker") },
        { "model-acme/acme-small", "set_model from the model's row",
            [](Desktop& a) {
                return label_of(a, "model-pill") == "Model: Acme Small" && !listed(a, "model-picker");
            } },
        { "key Return", "Enter with an empty search takes the first model",
            [](Desktop& a) {
                // Small is in use from the row before, so Large shows that Enter took the first
                // model and not the current one.
                return label_of(a, "model-pill") == "Model: Acme Large" && !listed(a, "model-picker");
            },
            both(click_first("model-pill"),
                [](Desktop& a) { ASSERT_TRUE(until([&] { return listed(a, "model-picker"); })); }) },
        { "key Return", "a query found in the name, in any case",
            [](Desktop& a) {
                // Large is in use and is also first in the list; if the query were ignored, Enter
                // would choose it again and the label would not change.
                return label_of(a, "model-pill") == "Model: Acme Small" && !listed(a, "model-picker");
            },
            both(click_first("model-pill"), typed("SMALL")) },
        { "key Escape", "Escape in the search field closes the picker; the composer has the keyboard",
            [](Desktop& a) { return !listed(a, "model-picker") && a.text_at("/focus/id") == "composer"; },
            both(click_first("model-pill"),
                [](Desktop& a) { ASSERT_TRUE(until([&] { return listed(a, "model-picker"); })); }) },
        // The picker's foot (Connect provider…) lies over the composer's middle: the press goes
        // beside it, and opens nothing else.
        { "beside model-picker composer",
            "a press outside the picker closes it; the composer has the keyboard",
            [](Desktop& a) {
                return !listed(a, "model-picker") && test_support::open_overlays(a) == 0
                    && a.text_at("/focus/id") == "composer";
            },
            both(click_first("model-pill"),
                both(typed("large"),
                    [](Desktop& a) { ASSERT_TRUE(until([&] { return listed(a, "model-picker"); })); })) },
        { "model-pill", "reopened, its search starts empty: every model listed",
            [](Desktop& a) {
                // The row before closed the picker with "large" typed in its search. Were that
                // query still in force, acme-small would be missing from the list.
                return listed(a, "model-acme/acme-small") && listed(a, "model-acme/acme-large");
            } },
        { "model-picker-connect", "open_providers: the providers dialog in the picker's place",
            [](Desktop& a) {
                return test_support::overlay_open(a, "providers") && !listed(a, "model-picker")
                    && a.text_at("/focus/id") == "providers-search";
            } },
        { "key Escape", "Escape closes the dialog; no picker comes back, and the composer has the keyboard",
            [](Desktop& a) {
                return test_support::open_overlays(a) == 0 && !listed(a, "model-picker")
                    && a.text_at("/focus/id") == "composer";
            } },
        // A turn that asks to edit: its card's key, the files it changed, its steps, rewound and back.
        { "key Return", "Enter on the permission card allows once",
            [](Desktop& a) { return a.at("/pending/permission").is_null() && !listed(a, "permission-once"); },
            [&](Desktop& a) {
                prompt("please edit the notes")(a);
                ASSERT_TRUE(until([&] { return listed(a, "permission-once"); })) << a.log();
                // The composer has the keyboard, so the card does not take it: a press gives it.
                ASSERT_TRUE(click(a, "permission-card"));
                // The card holds the focus, a tab stop while it does (Tab goes on into its buttons);
                // nothing is answered yet.
                ASSERT_TRUE(until([&] { return a.text_at("/focus/id") == "permission-card"; }))
                    << a.text_at("/focus/id");
                ASSERT_TRUE(listed(a, "permission-once"));
            } },
        { "view-changes-{t}", "open_pane diff", pane("diff"),
            [&](Desktop& a) {
                // The turn has to be over and its text in place before the index is noted, so that
                // the last assistant message is the one with the changes.
                idle(a);
                ASSERT_TRUE(until([&] { return said(R"(Permission reply: {"reply":"once"})")(a); }));
                note_reply_index(a);
            } },
        { "file-change-{t}-0", "open_file: the edited file in the file pane",
            [](Desktop& a) {
                return a.text_at("/panes/right") == "file" && a.text_at("/file/path").ends_with("NOTES.md");
            } },
        { "tools-{edit-group}", "the turn's run of steps opens",
            [&](Desktop& a) { return listed(a, "tool-" + values["ls"]); },
            [&](Desktop& a) {
                note_part("ls", "assistant", tool("bash"))(a);
                note_part("edit", "assistant", tool("edit"))(a);
                // The last colon parts the message's id from the index, and the run's id puts a g
                // before that index: "m1:3" gives "m1:g3". The edit step's index names the run,
                // while the shell step `ls` inside it shows whether it is open.
                auto colon = values["edit"].rfind(':');
                values["edit-group"]
                    = values["edit"].substr(0, colon) + ":g" + values["edit"].substr(colon + 1);
            } },
        { "tool-{ls}", "a step opens on its output",
            [&](Desktop& a) { return drawn_with_prefix(a, "out-" + values["ls"]); } },
        { "tool-{ls}", "and closes",
            [&](Desktop& a) { return !drawn_with_prefix(a, "out-" + values["ls"]); } },
        { "tools-{edit-group}", "the run closes",
            [&](Desktop& a) { return !listed(a, "tool-" + values["ls"]); } },
        { "rewind-message-{u}", "rewind: the turn taken back, its prompt in the composer again",
            [&](Desktop& a) {
                return size_at(a, "/transcript") < messages
                    && a.text_at("/composer/text") == "please edit the notes";
            },
            [&](Desktop& a) {
                // Taken before the press: this row wants fewer messages than this, the next one
                // exactly as many.
                messages = size_at(a, "/transcript");
                // Any part will do, so this gives the last user message. The result is read
                // without a test, which requires a prompt in the transcript; the rows above have
                // sent some.
                values["u"] = find_part(a, "user", [](auto const&) { return true; })->first;
                ASSERT_TRUE(hover(a, "rewind-message-" + values["u"]));
            } },
        { "rewind-undo", "undo_rewind: the turn back",
            [&](Desktop& a) { return size_at(a, "/transcript") == messages; } },
        // The cards of a question and a plan.
        { "key Escape", "Escape on the permission card that took the keyboard denies",
            [&](Desktop& a) {
                // said() searches the whole transcript, so a line from an earlier turn would
                // count. No permission was refused before this row, which makes the text new here.
                return a.at("/pending/permission").is_null()
                    && said(R"(Permission reply: {"reply":"reject"})")(a);
            },
            [&](Desktop& a) {
                // Unlike the row with Enter above, nothing presses the card here, so Escape
                // reaches it only if it took the keyboard by itself.
                prompt("please edit the notes again")(a);
                ASSERT_TRUE(until([&] { return listed(a, "permission-once"); })) << a.log();
            } },
        { "key Escape", "Escape on the question card skips it",
            [&](Desktop& a) {
                return a.at("/pending/question").is_null() && !listed(a, "question-dismiss")
                    && said(R"(You chose **no answer**)")(a);
            },
            [&](Desktop& a) {
                prompt("one more question")(a);
                ASSERT_TRUE(until([&] { return listed(a, "question-dismiss"); })) << a.log();
            } },
        { "question-dismiss", "question_reject: the card gone, the engine told there is no answer",
            [&](Desktop& a) {
                return a.at("/pending/question").is_null() && said(R"(Question reply: {"answers":[]})")(a);
            },
            [&](Desktop& a) {
                a.action("set_composer", R"({"text":""})");
                prompt("a question for you")(a);
                ASSERT_TRUE(until([&] { return listed(a, "question-dismiss"); })) << a.log();
            } },
        { "plan-open-pane", "open_pane plan", pane("plan"),
            [&](Desktop& a) {
                prompt("plan it")(a);
                ASSERT_TRUE(until([&] { return listed(a, "plan-open-pane"); })) << a.log();
            } },
        { "key Return", "Enter in the feedback field holding only blanks: keep planning, no message",
            [&](Desktop& a) {
                // Answers the plan that the row before left waiting, as opening the pane does not
                // settle it. The brace right after "reject" rules out a message made of the typed
                // blanks.
                return a.at("/pending/plan").is_null() && said(R"(Plan reply: {"reply":"reject"})")(a);
            },
            both(click_first("plan-feedback"), typed("   ")) },
        // A turn that thinks and runs a slow step: the thinking block, the live row, its output, Stop.
        { "thinking-{think}",
            "the thinking block, open in the thinking view, closes: the live row comes nearer",
            [&](Desktop& a) {
                // gap_between gives 0 when one of the two is not drawn, so 0 must not pass for
                // "nearer".
                auto gap = gap_between(a, "thinking-" + values["think"], "live-row");
                return gap > 0 && gap < tall;
            },
            [&](Desktop& a) {
                a.action("open_pane", R"({"pane":"none"})");
                // Set before the prompt is sent, so the thinking block comes up open and `tall` is
                // measured on the open block.
                a.action("set_transcript_view", R"({"view":"thinking"})");
                prompt("think, then list the files slowly")(a);
                note_part("think", "assistant",
                    [](auto const& p) { return p.at("type").get_string() == "reasoning"; })(a);
                // Asking for the running state passes over shell steps that have already ended;
                // the live row belongs to the one still at work.
                note_part("live", "assistant", [](auto const& p) {
                    return tool("bash")(p) && p.at("status").get_string() == "running";
                })(a);
                // The gap once the open block and the live row under it have come to rest.
                ASSERT_TRUE(until([&] {
                    // A gap still changing reads as 0 and keeps the wait going. The value at rest
                    // is needed because the row that opens the block again compares with it for
                    // equality.
                    return (tall = settled_gap(a, "thinking-" + values["think"], "live-row")) > 0;
                })) << base::json::write(a.ask(R"({"cmd":"elements","all":true})"));
            } },
        { "thinking-{think}", "and opens again",
            [&](Desktop& a) { return gap_between(a, "thinking-" + values["think"], "live-row") == tall; } },
        { "live-row", "the running step's detail closes",
            [&](Desktop& a) { return !listed(a, "live-toggle-" + values["live"]); } },
        { "live-row", "and opens", [&](Desktop& a) { return listed(a, "live-toggle-" + values["live"]); } },
        { "live-toggle-{live}", "View live output: its output so far",
            [&](Desktop& a) { return drawn_with_prefix(a, "out-" + values["live"]); } },
        { "live-toggle-{live}", "Hide live output",
            [&](Desktop& a) { return !drawn_with_prefix(a, "out-" + values["live"]); } },
        { "stop", "stop: the turn no longer runs", [](Desktop& a) { return !running(a); } },
        // A prompt sent while a turn runs waits under it, with Send now.
        { "send", "send while a turn runs: the prompt waits, offered to be sent now",
            [](Desktop& a) { return drawn_with_prefix(a, "send-now-"); },
            [&](Desktop& a) {
                // The stopped turn's last events come first.
                std::this_thread::sleep_for(2s);
                prompt("list the files slowly again")(a);
                // The turn must have started before Send is pressed, or the new prompt would begin
                // a turn itself and no Send now button would appear.
                ASSERT_TRUE(until([&] { return running(a); }));
                ASSERT_TRUE(click(a, "composer"));
                typed("and one more")(a);
            } },
        { "send-now-{q}", "send_now: it goes at once, no longer waiting",
            [](Desktop& a) { return !drawn_with_prefix(a, "send-now-") && a.window_text("/toast").empty(); },
            [&](Desktop& a) {
                // The waiting prompt is the newest user message, so its id completes that of its
                // Send now button.
                values["q"] = find_part(a, "user", [](auto const&) { return true; })->first;
            } },
        // A subagent's task: its run of steps, the step, the report and the link to the subagent.
        { "tools-{task-group}", "the run of steps opens",
            [&](Desktop& a) { return listed(a, "tool-" + values["task"]); },
            [&](Desktop& a) {
                prompt("ask a subagent to look")(a);
                note_part("task", "assistant", [](auto const& p) {
                    return tool("task")(p) && p.at("status").get_string() == "completed";
                })(a);
                // From a task at "m7:2" come the reply "m7", whose footer is looked for below, and
                // the run "m7:g2".
                auto colon = values["task"].rfind(':');
                values["task-reply"] = values["task"].substr(0, colon);
                values["task-group"] = values["task-reply"] + ":g" + values["task"].substr(colon + 1);
                // The task's run is formed once the shell step after it has come and finished (a
                // running step's run is open by itself, and a press would close it): the turn over,
                // the reply laid out with its footer and the run's header drawn.
                ASSERT_TRUE(until([&] {
                    return !running(a) && listed(a, "copy-message-" + values["task-reply"])
                        && listed(a, "tools-" + values["task-group"]);
                })) << base::json::write(a.state())
                    << "\n"
                    << base::json::write(a.ask(R"({"cmd":"elements","all":true})")) << a.log();
                // The list done following it down.
                std::this_thread::sleep_for(1s);
            } },
        { "tool-{task}", "the task's step, open by default, closes",
            [&](Desktop& a) { return !listed(a, "subagent-link-" + values["task"]); },
            [&](Desktop& a) {
                // The link has to be there before the press; otherwise its absence would pass the
                // check although nothing had been closed.
                ASSERT_TRUE(until([&] { return listed(a, "subagent-link-" + values["task"]); }));
            } },
        { "tool-{task}", "and opens",
            [&](Desktop& a) { return listed(a, "subagent-link-" + values["task"]); } },
        { "report-{task}", "the subagent's report, open by default, closes: what follows comes nearer",
            [&](Desktop& a) {
                auto gap = gap_between(a, "report-" + values["task"], "copy-message-" + values["task-reply"]);
                return gap > 0 && gap < tall;
            },
            [&](Desktop& a) {
                ASSERT_TRUE(until([&] {
                    return (tall = settled_gap(
                                a, "report-" + values["task"], "copy-message-" + values["task-reply"]))
                        > 0;
                }));
            } },
        { "report-{task}", "and opens again",
            [&](Desktop& a) {
                return gap_between(a, "report-" + values["task"], "copy-message-" + values["task-reply"])
                    == tall;
            } },
        { "subagent-link-{task}", "open_subagent: the subagent beside the session, the step still open",
            [&](Desktop& a) {
                // The link lies inside the task's step, so finding it still drawn shows that the
                // press did not fold the step as well.
                return size_at(a, "/split/sessionIds") > 0 && a.text_at("/panes/right") == "tasks"
                    && listed(a, "subagent-link-" + values["task"]);
            } },
        // A slow step whose shell could be moved behind: this engine cannot, and says so.
        { "background-{shell}", "background_task refused: the toast says why",
            [](Desktop& a) { return a.window_text("/toast").find("background") != std::string::npos; },
            [&](Desktop& a) {
                // Takes away the split and the tasks pane that the row before opened. The last row
                // relies on this too: with the tasks pane still open, its check would hold before
                // the pill did anything.
                a.action("close_split");
                a.action("open_pane", R"({"pane":"none"})");
                prompt("list the files slowly in the background")(a);
                note_part("shell", "assistant", [](auto const& p) {
                    return tool("bash")(p) && p.at("status").get_string() == "running";
                })(a);
                ASSERT_TRUE(until([&] { return listed(a, "background-" + values["shell"]); }))
                    << base::json::write(a.ask(R"({"cmd":"elements","all":true})"));
            } },
        { "background-pill", "a command left running in the background: the pill opens the tasks pane",
            pane("tasks"),
            [&](Desktop& a) {
                // The slow turn of the row before is still running and prompt() waits for an idle
                // program, so it is stopped first. Then the shell named in the pid file is ended
                // and the file removed, before another background command starts; what that one
                // leaves is for the destructor.
                a.action("stop");
                end_shell();
                prompt("start the build in the background")(a);
                ASSERT_TRUE(until([&] { return listed(a, "background-pill"); })) << a.log();
            } },
    };

    // Gathers a line for each row that passed and is recorded as a property of the test at the
    // end.
    std::string report;
    for (auto& row : rows) {
        SCOPED_TRACE(row.press + ": " + row.effect);
        if (row.before)
            row.before(app);
        // A fatal assertion inside a row's lambda returns from the lambda only. Without this check
        // the press would go to a window that was never made ready.
        if (HasFatalFailure())
            return;
        auto press = filled(row.press, values);
        if (press.starts_with("key "))
            ASSERT_TRUE(press_keys(app, press.substr(4)));
        else if (press.starts_with("beside ")) {
            // The first blank divides the two ids, so the covering element's id must not contain
            // one: "beside model-picker composer" gives "model-picker" and "composer".
            auto words = press.substr(7);
            auto space = words.find(' ');
            ASSERT_TRUE(press_beside(app, words.substr(0, space), words.substr(space + 1))) << press;
        } else if (press.starts_with("drop ")) {
            // The files are dropped on the element's middle, relative to the window: a left edge
            // of 200 and a width of 600 give x = 500. drop_files turns that into a root position.
            auto b = test_support::bounds_of(app, press.substr(5));
            ASSERT_TRUE(b) << press;
            ASSERT_TRUE(drop_files(
                window_of(app), int((*b)[0] + (*b)[2] / 2), int((*b)[1] + (*b)[3] / 2), row.dropped));
        } else
            ASSERT_TRUE(click(app, press))
                << "not drawn: " << base::json::write(app.ask(R"({"cmd":"elements","all":true})")) << "\n"
                << base::json::write(app.state()) << app.log();
        // Comes before the check, because the rows with a chooser are judged on the state after it
        // has been cancelled.
        if (row.after)
            row.after(app);
        EXPECT_TRUE(until([&] { return row.done(app); }, 10s))
            << base::json::write(app.state()) << "\n"
            << base::json::write(app.ask(R"({"cmd":"elements","all":true})")) << app.log();
        // Also stops on a failed EXPECT: the next rows start from the state this one should have
        // left, and would only add failures that follow from it.
        if (HasFailure())
            return;
        report += press + " -> " + row.effect + "\n";
    }
    RecordProperty("controls", report);
}

}

namespace {

// The top-level window of that title, once it shows.
std::uint64_t window_named(std::string const& title)
{
    // Searches the whole display, not one process as window_of does, and waits up to 15 seconds
    // for the window. The title must not contain a single quote. When nothing shows, the empty
    // output parses to 0.
    std::string line
        = "timeout 15 xdotool search --sync --onlyvisible --name '" + title + "' 2>/dev/null | head -n1";
    std::string out;
    if (FILE* p = ::popen(line.c_str(), "r")) {
        char buffer[64];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        ::pclose(p);
    }
    return std::strtoull(out.c_str(), nullptr, 10);
}

// A window's WM_TRANSIENT_FOR and WM_CLASS (name and class).
struct WmHints {
    std::uint64_t transient_for = 0;
    std::string name, klass;
};
WmHints wm_hints(std::uint64_t w)
{
    // The defaults stay when the display cannot be opened or a hint is not set: 0 for the parent,
    // empty strings for the names.
    WmHints out;
    ::Display* d = XOpenDisplay(nullptr);
    if (!d)
        return out;
    ::Window parent = 0;
    if (XGetTransientForHint(d, ::Window(w), &parent))
        out.transient_for = parent;
    XClassHint hint {};
    if (XGetClassHint(d, ::Window(w), &hint)) {
        out.name = hint.res_name ? hint.res_name : "";
        out.klass = hint.res_class ? hint.res_class : "";
        // Xlib allocates both strings and leaves them to the caller, so they are freed once
        // copied.
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XCloseDisplay(d);
    return out;
}

}

// The folder chooser is the window's own modal dialog: transient for it, of its class, and the
// window takes no press while it is open; once it is cancelled the window answers again.
TEST_F(ControlsConversationTest, TheFolderChooserIsTheWindowsModalDialog)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    // Looked up before the dialog opens: window_of takes the first visible window of the process,
    // which could afterwards be the dialog.
    auto main = window_of(app);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(test_support::click(app, "open-folder")) << app.log();
    auto dialog = window_named("Choose a folder");
    ASSERT_NE(dialog, 0u) << app.log();
    auto hints = wm_hints(dialog);
    auto own = wm_hints(main);
    EXPECT_EQ(hints.transient_for, main);
    EXPECT_EQ(hints.name, own.name);
    EXPECT_EQ(hints.klass, own.klass);
    // Two windows without any class would also compare equal above; the fixed name rules that out.
    EXPECT_EQ(own.klass, "velquin");

    // A press on the window behind the dialog does nothing.
    auto toggle = test_support::settled_bounds(app, "terminal-toggle");
    ASSERT_TRUE(toggle);
    int x = int((*toggle)[0] + (*toggle)[2] / 2), y = int((*toggle)[1] + (*toggle)[3] / 2);
    // That nothing happens cannot be polled for, so the command itself waits a second after the
    // click, giving a wrong reaction time to show before the pane is read.
    ASSERT_TRUE(xdo(app.pid,
        "xdotool mousemove --window \"$w\" " + std::to_string(x) + " " + std::to_string(y)
            + " click 1 sleep 1"));
    EXPECT_EQ(app.text_at("/panes/right"), "none");

    ASSERT_TRUE(cancel_chooser(app, "Choose a folder"));
    // Presses the very point that had no effect before. The terminal opening now proves that the
    // point was right and that the open dialog had held the press back.
    ASSERT_TRUE(test_support::click_at(app, x, y));
    EXPECT_TRUE(until([&] { return app.text_at("/panes/right") == "terminal"; })) << app.log();
}
