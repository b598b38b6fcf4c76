// The sentences of the agent's browser work: built-in tools by their verb, the page methods of a
// script found by one forward scan that skips strings and comments, agent-browser commands by
// their second word, and the summaries that count repeated kinds of action.

#include <app/conversation/browser_steps.hpp>

#include <app/model/json_read.hpp>
#include <app/model/text.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace browser_steps {

namespace {

    using base::json::Value;

    // Only ASCII letters, digits, "_" and "$" count. The cast keeps bytes from 0x80 up outside all
    // three ranges, so a non-ASCII letter before a name or number is a boundary, not part of an
    // identifier.
    bool is_ident(char c)
    {
        auto u = static_cast<unsigned char>(c);
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_'
            || c == '$';
    }
    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }
    bool is_quote(char c)
    {
        return c == '"' || c == '\'' || c == '`';
    }
    bool is_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }

    // The position just after the literal that opens at `at`; none when it never ends.
    std::optional<std::size_t> after_literal(std::string_view s, std::size_t at)
    {
        char q = s[at];
        for (std::size_t i = at + 1; i < s.size(); ++i) {
            // The character after a backslash is stepped over unread, so in 'a\'b' the middle
            // quote does not close the literal. A backslash at the very end moves past the text
            // and the literal counts as unending.
            if (s[i] == '\\') {
                ++i;
                continue;
            }
            if (s[i] == q)
                return i + 1;
        }
        return std::nullopt;
    }

    // A run of "-", "." and digits read whole as a decimal number.
    std::optional<double> decimal(std::string_view run)
    {
        if (run.empty())
            return std::nullopt;
        double v = 0;
        auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), v, std::chars_format::fixed);
        // The parse has to use up the whole run. "1.2.3" stops at the second dot and "-" has no
        // digits, so both give none rather than a partial value, and so does a number out of
        // double's range.
        if (ec != std::errc() || end != run.data() + run.size())
            return std::nullopt;
        return v;
    }

    // A missing key reads as empty text, which is why builtin() can test preset and ref with
    // empty() alone.
    std::string_view text(Value const& input, std::string_view key)
    {
        return model::text_of(model::member(input, key));
    }

    // The label is stored as a view and outlives the call, so it has to be a string literal; a
    // temporary string here would leave the Action dangling.
    Action act(std::string text, std::string_view label)
    {
        return Action { std::move(text), label };
    }

    // What one call's parentheses held. The args and the first string are views into the script
    // and hold only while its text does; the numbers are copies.
    struct Call {
        std::string_view args;
        std::optional<std::string_view> first;
        std::vector<double> numbers;
    };

    // Takes the first quoted string anywhere among the arguments, whatever its position: click(el,
    // '#a') gives #a. The result is a raw slice, so escapes keep their backslashes.
    std::optional<std::string_view> first_string(std::string_view args)
    {
        std::size_t q = 0;
        while (q < args.size() && !is_quote(args[q]))
            ++q;
        if (q == args.size())
            return std::nullopt;
        for (std::size_t i = q + 1; i < args.size(); ++i) {
            if (args[i] == '\\') {
                ++i;
                continue;
            }
            if (args[i] == args[q])
                return args.substr(q + 1, i - q - 1);
        }
        std::size_t end = args.size() - 1;
        // Reached when the string never closes. A quote was found, so the size is at least 1 and
        // the subtraction cannot wrap; the comparison does the same for the length, giving empty
        // text when nothing is left to take.
        return end > q + 1 ? args.substr(q + 1, end - q - 1) : std::string_view();
    }

    // Collects the numbers in written order, those inside object literals too. The sentences use
    // them by position, as in mouse.click(x, y), so a number hidden in a quoted string must not be
    // counted.
    std::vector<double> numbers_of(std::string_view args)
    {
        std::vector<double> out;
        for (std::size_t i = 0; i < args.size();) {
            char c = args[i];
            if (is_quote(c)) {
                auto end = after_literal(args, i);
                // After an unclosed quote the rest is string text, so the scan ends and keeps the
                // numbers found before it.
                if (!end)
                    break;
                i = *end;
                continue;
            }
            // A digit or minus right after an identifier character does not start a number. The 1
            // of x1 is skipped, and 1.5e3 gives 1.5 alone, because the 3 follows an "e".
            if ((c == '-' || is_digit(c)) && (i == 0 || !is_ident(args[i - 1]))) {
                std::size_t j = i + 1;
                while (j < args.size() && (is_digit(args[j]) || args[j] == '.'))
                    ++j;
                if (auto v = decimal(args.substr(i, j - i)))
                    out.push_back(*v);
                // The run is left behind even when it was no valid number, so "1.2.3" adds nothing
                // instead of being read again in pieces.
                i = j;
                continue;
            }
            ++i;
        }
        return out;
    }

    // Looks for a distance first, then for a string target. A "dy" field wins; the plain second
    // number counts for mouse.wheel alone, whose arguments are horizontal, then vertical: wheel(0,
    // -300) gives "Scrolled up 300".
    std::string scroll_text(std::string_view method, Call const& c)
    {
        auto distance = field(c.args, "dy");
        if (!distance && method == "mouse.wheel" && c.numbers.size() >= 2)
            distance = c.numbers[1];
        if (distance) {
            if (*distance < 0)
                return "Scrolled up " + number(-*distance);
            return "Scrolled down " + number(*distance);
        }
        if (c.first)
            return "Scrolled to " + clip(*c.first, 40);
        return "Scrolled";
    }

    // The first number is taken as milliseconds, and a call without one as 0, which prints "Waited
    // 0.0s".
    std::string wait_text(Call const& c)
    {
        double seconds = c.numbers.empty() ? 0 : c.numbers[0] / 1000;
        double whole = std::round(seconds);
        // From one second up, a value within 0.05 of a whole second drops its decimal: 2020 gives
        // 2.02 and "Waited 2s", while 1500 gives "Waited 1.5s". Below one second the decimal
        // stays, so 500 gives "Waited 0.5s".
        if (seconds >= 1 && std::abs(seconds - whole) < 0.05)
            return base::text::fill("Waited {}s", number(whole));
        char buf[64];
        std::snprintf(buf, sizeof buf, "Waited %.1fs", seconds);
        return buf;
    }

    // Opening, closing and switching tabs, and moving in a tab's history.
    std::optional<Action> navigation_action(std::string_view m, Call const& c)
    {
        if (m == "goto" || m == "open")
            return act("Opened " + short_url(c.first.value_or("a page")), "opened a page");
        if (m == "newTab" || m == "openTab")
            return act(c.first ? "Opened " + short_url(*c.first) + " in a new tab" : "Opened a new tab",
                "opened a tab");
        if (m == "close" || m == "closeTab")
            return act("Closed a tab", "closed a tab");
        if (m == "tab" || m == "switchTab")
            return act("Switched tab", "switched tab");
        if (m == "back")
            return act("Went back", "went back");
        if (m == "forward")
            return act("Went forward", "went forward");
        if (m == "reload")
            return act("Reloaded the page", "reloaded");
        return std::nullopt;
    }

    // The pointer and the keyboard, and the form controls.
    std::optional<Action> input_action(std::string_view m, Call const& c)
    {
        // Built only in the branches that name a target. The first string is the one described, so
        // fill('#name', 'x') tells the field and leaves out the value.
        auto target = [&] { return describe(c.first, c.numbers); };
        auto const& n = c.numbers;
        if (m == "click")
            return act("Clicked " + target(), "clicked");
        if (m == "dblclick")
            return act("Double-clicked " + target(), "clicked");
        // Both coordinates must be literal numbers. In mouse.click(1.5, x1) just one is collected,
        // so the sentence falls back to "Clicked" instead of showing half a position.
        if (m == "mouse.click")
            return act(
                n.size() >= 2 ? base::text::fill("Clicked at {}, {}", number(n[0]), number(n[1])) : "Clicked",
                "clicked");
        if (m == "hover")
            return act("Hovered " + target(), "hovered");
        if (m == "fill")
            return act("Filled " + target(), "filled");
        if (m == "fillForm")
            return act("Filled a form", "filled a form");
        if (m == "type" || m == "keyboard.type")
            return act(c.first ? "Typed \u201c" + clip(*c.first, 40) + "\u201d" : "Typed", "typed");
        if (m == "press" || m == "keyboard.press")
            return act("Pressed " + (c.first ? clip(*c.first, 24) : std::string("a key")), "pressed key");
        if (m == "input" || m == "keyboard.down" || m == "keyboard.up")
            return act("Pressed keys", "pressed key");
        if (m == "select")
            return act("Selected in " + target(), "selected");
        if (m == "check")
            return act("Checked " + target(), "checked");
        if (m == "uncheck")
            return act("Unchecked " + target(), "unchecked");
        if (m == "upload")
            return act("Uploaded a file", "uploaded");
        if (m == "drag")
            return act(n.size() >= 4 ? base::text::fill("Dragged from {}, {} to {}, {}", number(n[0]),
                           number(n[1]), number(n[2]), number(n[3]))
                                     : "Dragged",
                "dragged");
        if (m == "mouse.move")
            return act(n.size() >= 2
                    ? base::text::fill("Moved the mouse to {}, {}", number(n[0]), number(n[1]))
                    : "Moved the mouse",
                "moved the mouse");
        if (m == "mouse.down")
            return act("Pressed the mouse button", "pressed the mouse");
        if (m == "mouse.up")
            return act("Released the mouse button", "released the mouse");
        if (m == "scroll" || m == "mouse.wheel")
            return act(scroll_text(m, c), "scrolled");
        return std::nullopt;
    }

    // Waiting, reading the page, running scripts and answering it.
    std::optional<Action> reading_action(std::string_view m, Call const& c)
    {
        auto target = [&] { return describe(c.first, c.numbers); };
        if (m == "waitFor")
            return act("Waited for " + target(), "waited");
        if (m == "sleep")
            return act(wait_text(c), "waited");
        if (m == "screenshot") {
            // A zoom is told only when all four fields are literal numbers; otherwise it is an
            // ordinary screenshot. The sentence names opposite corners: x 10, y 20, w 100, h 50
            // become "10, 20 to 110, 70".
            auto x = field(c.args, "x"), y = field(c.args, "y"), w = field(c.args, "w"),
                 h = field(c.args, "h");
            if (x && y && w && h)
                return act(base::text::fill("Zoomed in on {}, {} to {}, {}", number(*x), number(*y),
                               number(*x + *w), number(*y + *h)),
                    "zoomed in");
            return act("Took a screenshot", "took a screenshot");
        }
        if (m == "snapshot")
            return act("Read the page", "read the page");
        if (m == "text")
            return act("Read the page text", "read the page");
        if (m == "pixels")
            return act("Read the page's pixels", "read pixels");
        if (m == "find")
            return act("Found " + target(), "found");
        if (m == "boxes")
            return act("Located " + target(), "located");
        if (m == "evaluate")
            return act("Ran a script in the page", "ran a script");
        if (m == "loop")
            return act("Ran a timed loop", "ran a loop");
        if (m == "fetchPages")
            return act("Fetched pages", "fetched pages");
        if (m == "dialog" || m == "answerDialog")
            return act("Answered a dialog", "answered a dialog");
        if (m == "expect")
            return act("Checked the page", "checked the page");
        return std::nullopt;
    }

    // Tries the three tables in turn; each answers none for a method it does not know. No method
    // name is in two of them, so the order does not affect the result, and a new name should be
    // added to one table only.
    Action page_action(std::string_view m, Call const& c)
    {
        if (auto a = navigation_action(m, c))
            return std::move(*a);
        if (auto a = input_action(m, c))
            return std::move(*a);
        if (auto a = reading_action(m, c))
            return std::move(*a);
        // An unknown method still gets a sentence, so each call found in a script yields one
        // Action: keyboard.insertText becomes "Called page.keyboard.insertText".
        return act("Called page." + std::string(m), "used the page");
    }

    // One occurrence is the bare label, two add "twice", and from three on the count is written:
    // "clicked 3 times".
    std::string counted(std::string_view label, std::size_t n)
    {
        if (n == 1)
            return std::string(label);
        if (n == 2)
            return std::string(label) + " twice";
        return base::text::fill("{} {} times", label, n);
    }

    // Joins the groups in the order given and ends with the total number of actions, not of
    // groups: clicked 2 and typed 1 give "Clicked twice, typed in 3 steps". Labels are lower case,
    // so the first letter is raised afterwards.
    std::string folded(std::vector<std::pair<std::string_view, std::size_t>> const& groups, std::size_t total)
    {
        std::string joined;
        for (auto const& [label, n] : groups) {
            if (!joined.empty())
                joined += ", ";
            joined += counted(label, n);
        }
        auto line = base::text::fill("{} in {} steps", joined, total);
        if (!line.empty() && line[0] >= 'a' && line[0] <= 'z')
            line[0] = static_cast<char>(line[0] - 'a' + 'A');
        return line;
    }

    // Drops the note that add_note() appended, so "Clicked #submit · send the form" stands in a
    // summary as "Clicked #submit". The separator searched for here must stay the same as the one
    // written there.
    std::string alone(Action const& a)
    {
        auto cut = a.text.find(" \u00b7 ");
        return cut == std::string::npos ? a.text : a.text.substr(0, cut);
    }

}

std::string number(double v)
{
    // Negative zero compares equal to zero as well, so it prints "0" and not "-0".
    if (v == 0)
        return "0";
    // Fixed notation writes out every place: the largest double has 309 digits and the smallest
    // ones over 320 characters, so the buffer has to be far larger than for exponent form.
    char buf[512];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec != std::errc())
        return std::to_string(v);
    return std::string(buf, end);
}

std::string clip(std::string_view text, std::size_t n)
{
    auto t = model::trim(text);
    // The limit counts characters, not bytes, so a multi-byte character is not cut in half. The
    // ellipsis comes on top of it: 50 letters clipped to 48 give 48 letters and "…".
    if (model::character_count(t) > n)
        return std::string(base::text::first_chars(t, n)) + "\u2026";
    return std::string(t);
}

std::string short_url(std::string_view url)
{
    auto t = model::trim(url);
    if (auto at = t.find("://"); at != std::string_view::npos)
        t.remove_prefix(at + 3);
    if (t.size() >= 4 && t.starts_with("www."))
        t.remove_prefix(4);
    // The emptiness check is needed because an address made of nothing but slashes is used up by
    // this loop, and back() on an empty view is undefined.
    while (!t.empty() && t.back() == '/')
        t.remove_suffix(1);
    return clip(t, 60);
}

// Reads the number written after "key:" in the source text, without parsing the object. A key that
// is found but does not fit is passed over and the search goes on, so a later match can still
// answer.
std::optional<double> field(std::string_view args, std::string_view key)
{
    // find() matches an empty key at any position, so it is turned away before the search.
    if (key.empty())
        return std::nullopt;
    for (auto at = args.find(key); at != std::string_view::npos; at = args.find(key, at + 1)) {
        // Keeps "dy" from matching the tail of "ddy". A longer name such as "dyn" fails further
        // down, as the next character after blanks must be a colon; that also rules out "dy = 5"
        // and a quoted key.
        if (at > 0 && is_ident(args[at - 1]))
            continue;
        std::size_t i = at + key.size();
        while (i < args.size() && is_space(args[i]))
            ++i;
        if (i >= args.size() || args[i] != ':')
            continue;
        ++i;
        while (i < args.size() && is_space(args[i]))
            ++i;
        std::size_t j = i;
        while (j < args.size() && (is_digit(args[j]) || args[j] == '-' || args[j] == '.'))
            ++j;
        // A value that does not begin with a number leaves an empty run and gives none. Text after
        // the digits is not looked at, so "10px" reads as 10.
        if (auto v = decimal(args.substr(i, j - i)))
            return v;
    }
    return std::nullopt;
}

// A string target beats coordinates, and coordinates need both numbers; with neither, the sentence
// says "an element".
std::string describe(std::optional<std::string_view> first, std::span<double const> numbers)
{
    if (first)
        return clip(*first, 48);
    if (numbers.size() >= 2)
        return base::text::fill("at {}, {}", number(numbers[0]), number(numbers[1]));
    return "an element";
}

// None is returned only for a tool without the prefix. Any verb behind it gives an Action, the
// unknown ones through the last line, so callers can tell "not a browser tool" from "a verb
// without its own sentence".
std::optional<Action> builtin(std::string_view tool, Value const& input)
{
    constexpr std::string_view prefix = "mcp__builtin_browser__";
    if (!tool.starts_with(prefix))
        return std::nullopt;
    auto verb = tool.substr(prefix.size());
    if (verb == "navigate")
        return act("Opened " + short_url(text(input, "url")), "opened a page");
    if (verb == "find")
        return act("Looked for \"" + clip(text(input, "query"), 40) + "\"", "searched the page");
    if (verb == "type")
        return act("Typed \"" + clip(text(input, "text"), 40) + "\"", "typed");
    if (verb == "press_key")
        return act("Pressed " + clip(text(input, "key"), 20), "pressed key");
    if (verb == "click") {
        auto ref = text(input, "ref");
        return act(
            ref.empty() ? std::string("Clicked in the page") : "Clicked " + std::string(ref), "clicked");
    }
    if (verb == "drag")
        return act("Dragged in the page", "dragged");
    // Only "up" is told as up; a missing or different direction reads as down.
    if (verb == "scroll")
        return act(text(input, "direction") == "up" ? "Scrolled up" : "Scrolled down", "scrolled");
    if (verb == "resize") {
        auto preset = text(input, "preset");
        if (preset == "fit")
            return act("Fitted the page to the pane", "resized the page");
        auto w = base::json::unsigned_of(model::member(input, "width"));
        auto h = base::json::unsigned_of(model::member(input, "height"));
        // A size is shown only when no preset is named and both sides are readable as unsigned
        // numbers. In the other cases the preset's name is put into the sentence as it is, even
        // when it is empty.
        if (preset.empty() && w && h)
            return act(base::text::fill("Resized the page to {} \u00d7 {}", *w, *h), "resized the page");
        return act(base::text::fill("Resized the page to {} size", preset), "resized the page");
    }
    if (verb == "history") {
        auto a = text(input, "action");
        // Anything but "reload" and "forward" is told as going back. The label is the same for all
        // three, so the summaries count them as one kind, unlike reload() in a script, which has a
        // label of its own.
        return act(a == "reload" ? "Reloaded the page"
                : a == "forward" ? "Went forward"
                                 : "Went back",
            "went back");
    }
    if (verb == "tabs") {
        auto a = text(input, "action");
        // An action other than these three reads as listing the tabs. All four share one label and
        // so fold together in a summary.
        return act(a == "new"   ? "Opened a tab"
                : a == "close"  ? "Closed a tab"
                : a == "select" ? "Switched tab"
                                : "Listed the tabs",
            "switched tab");
    }
    if (verb == "read_page")
        return act("Read the page's outline", "read the page");
    if (verb == "get_page_text")
        return act("Read the page", "read the page");
    if (verb == "screenshot")
        return act("Took a screenshot", "took a screenshot");
    if (verb == "javascript")
        return act("Ran a script in the page", "ran a script");
    return act(base::text::fill("Used the browser ({})", verb), "used the browser");
}

namespace {

    // Past a string literal or a comment at `i`: where the scan goes on; `i` itself when there is
    // none there, npos when it runs to the end.
    std::size_t past_inert(std::string_view s, std::size_t i)
    {
        auto const n = s.size();
        char c = s[i];
        if (is_quote(c)) {
            auto end = after_literal(s, i);
            return end ? *end : std::string_view::npos;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            auto nl = s.find('\n', i);
            // The scan resumes after the line break; without one, the comment reaches the end of
            // the script and npos tells actions() to stop.
            return nl == std::string_view::npos ? nl : nl + 1;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            auto close = s.find("*/", i + 2);
            return close == std::string_view::npos ? close : close + 2;
        }
        return i;
    }

    // Where the parenthesis opened before `k` closes, brackets and literals inside skipped; the
    // place the scan stopped when it does not.
    std::size_t closing_of(std::string_view s, std::size_t k, bool& closed)
    {
        auto const n = s.size();
        // Starts at 1 for the parenthesis the caller has already passed. The three bracket kinds
        // share one counter and are not checked against each other; in click({x: [1]}) it rises to
        // 3 and reaches 0 at the last parenthesis.
        std::size_t depth = 1;
        closed = false;
        while (k < n) {
            char ch = s[k];
            if (is_quote(ch)) {
                // Brackets inside a string must not move the depth, so the literal is jumped
                // whole. If it never ends, the call cannot be closed either, and closed stays
                // false.
                auto end = after_literal(s, k);
                if (!end)
                    break;
                k = *end;
                continue;
            }
            if (ch == '(' || ch == '[' || ch == '{')
                ++depth;
            else if (ch == ')' || ch == ']' || ch == '}') {
                if (--depth == 0) {
                    closed = true;
                    break;
                }
            }
            ++k;
        }
        return k;
    }

    // A comment after the call, on its line, joins its text.
    void add_note(Action& a, std::string_view s, std::size_t k)
    {
        // Here k is the closing parenthesis, so k + 1 is at most the script's length and substr()
        // cannot throw.
        auto line_end = s.find('\n', k + 1);
        auto line
            = s.substr(k + 1, line_end == std::string_view::npos ? std::string_view::npos : line_end - k - 1);
        if (auto slashes = line.find("//"); slashes != std::string_view::npos) {
            auto note = clip(line.substr(slashes + 2), 60);
            // A comment with nothing but blanks adds no separator, so the sentence stays as it
            // was.
            if (!note.empty())
                a.text += " \u00b7 " + note;
        }
    }

}

// One forward pass: strings and comments are jumped, a name is matched, its arguments are cut out
// and read, and page_action() words the sentence. The scan resumes after the closing parenthesis,
// so page calls inside another call's arguments, such as a callback given to evaluate, are not
// told separately.
std::vector<Action> actions(std::string_view s)
{
    std::vector<Action> out;
    std::size_t const n = s.size();
    for (std::size_t i = 0; i < n;) {
        if (auto past = past_inert(s, i); past != i) {
            if (past == std::string_view::npos)
                break;
            i = past;
            continue;
        }
        // The name must start here: "mypage.goto" and "x.page.goto" fail because of the character
        // before "page".
        bool candidate = i == 0 || !(is_ident(s[i - 1]) || s[i - 1] == '.');
        std::string_view method;
        std::size_t name_end = 0;
        auto rest = s.substr(i);
        if (candidate && rest.starts_with("page.")) {
            std::size_t j = i + 5;
            // Dots are part of the name, so page.mouse.click gives "mouse.click", the form the
            // tables compare with. A "$" ends it, so page.$('a') has no parenthesis where one is
            // expected and is passed over.
            while (j < n && ((is_ident(s[j]) && s[j] != '$') || s[j] == '.'))
                ++j;
            method = s.substr(i + 5, j - i - 5);
            name_end = j;
        } else if (candidate && rest.starts_with("sleep(")) {
            method = "sleep";
            name_end = i + 5;
        } else {
            ++i;
            continue;
        }
        // Without a parenthesis directly after the name it is a property, like page.url, or a
        // spaced form, and is not counted as a call.
        if (name_end >= n || s[name_end] != '(') {
            i = std::max(name_end, i + 1);
            continue;
        }
        bool closed = false;
        std::size_t k = closing_of(s, name_end + 1, closed);
        Call call;
        std::size_t open = name_end + 1;
        // A call left open is still told, from what follows its parenthesis. When nothing does,
        // the arguments are empty: "page.click(" gives "Clicked an element".
        if (closed)
            call.args = s.substr(open, k - open);
        else
            call.args = n - 1 > open ? s.substr(open, n - 1 - open) : std::string_view();
        call.first = first_string(call.args);
        call.numbers = numbers_of(call.args);
        auto a = page_action(method, call);
        if (closed)
            add_note(a, s, k);
        out.push_back(std::move(a));
        // An open call has claimed the rest of the script as its arguments, so there is nothing
        // left to scan.
        if (!closed)
            break;
        i = k + 1;
    }
    return out;
}

namespace {

    // A command line's words, split at white space.
    std::vector<std::string_view> words_of(std::string_view command)
    {
        std::vector<std::string_view> words;
        for (std::size_t i = 0; i < command.size();) {
            int len = base::text::sequence_at(command, i);
            // A negative length marks bytes that are not decoded: they are stepped over by its
            // size and stay part of the word, so the loop moves on in malformed text too.
            std::size_t step = static_cast<std::size_t>(len < 0 ? -len : len);
            if (len > 0 && model::is_white_space(base::text::decode_at(command, i, len))) {
                i += step;
                continue;
            }
            // The character at i was just found not to be white space, so the word has at least
            // one character and the outer loop advances.
            std::size_t j = i;
            while (j < command.size()) {
                int l = base::text::sequence_at(command, j);
                if (l > 0 && model::is_white_space(base::text::decode_at(command, j, l)))
                    break;
                j += static_cast<std::size_t>(l < 0 ? -l : l);
            }
            words.push_back(command.substr(i, j - i));
            i = j;
        }
        return words;
    }

    // What an agent-browser verb did, with the words after it.
    Action browser_verb(std::string_view verb, std::string const& a)
    {
        if (verb == "open" || verb == "goto" || verb == "navigate")
            return act("Opened " + short_url(a), "opened a page");
        if (verb == "click")
            return act("Clicked " + clip(a, 48), "clicked");
        if (verb == "dblclick")
            return act("Double-clicked " + clip(a, 48), "clicked");
        if (verb == "hover")
            return act("Hovered " + clip(a, 48), "hovered");
        if (verb == "fill")
            return act("Filled " + clip(a, 48), "filled");
        if (verb == "type")
            return act("Typed into " + clip(a, 48), "typed");
        if (verb == "press" || verb == "key")
            return act("Pressed " + clip(a, 32), "pressed key");
        // Scroll may come without words after it; trimming the end removes the blank that
        // "Scrolled " would then leave.
        if (verb == "scroll")
            return act(std::string(model::trim_end("Scrolled " + clip(a, 32))), "scrolled");
        if (verb == "wait")
            return act("Waited for " + clip(a, 40), "waited");
        if (verb == "back")
            return act("Went back", "went back");
        if (verb == "forward")
            return act("Went forward", "went forward");
        if (verb == "reload")
            return act("Reloaded the page", "reloaded");
        if (verb == "eval")
            return act("Ran a script in the page", "ran a script");
        if (verb == "snapshot")
            return act("Read the page", "read the page");
        if (verb == "screenshot")
            return act("Took a screenshot", "took a screenshot");
        if (verb == "close")
            return act("Closed the browser", "closed the browser");
        return act("Ran agent-browser " + clip(verb, 24), "used the browser");
    }

}

std::optional<Action> shell_command(std::string_view command)
{
    if (model::trim(command).empty())
        return std::nullopt;
    auto words = words_of(command);
    // Only the first word is tested, and only its end: "/usr/local/bin/agent-browser back" is
    // accepted, "npx agent-browser open x" is not.
    if (words.empty() || words[0].size() < 13 || !words[0].ends_with("agent-browser"))
        return std::nullopt;
    std::string_view verb = words.size() > 1 ? words[1] : std::string_view();
    // The words after the verb are rejoined with single blanks, so runs of white space in the
    // command shrink to one.
    std::string a;
    for (std::size_t w = 2; w < words.size(); ++w) {
        if (!a.empty())
            a += ' ';
        a += words[w];
    }
    // Quotes are removed from the two ends of the joined text, so open 'docs/start' is told as
    // "Opened docs/start".
    auto quote = [](char c) { return c == '"' || c == '\''; };
    std::size_t lead = 0;
    while (lead < a.size() && quote(a[lead]))
        ++lead;
    a.erase(0, lead);
    while (!a.empty() && quote(a.back()))
        a.pop_back();
    return browser_verb(verb, a);
}

// Folds only neighbours with the same label and so keeps the order of events: clicked, typed,
// clicked stays three groups and gives "Clicked, typed, clicked in 3 steps". A single action shows
// its own sentence instead of a count.
std::string summary(std::span<Action const> list)
{
    if (list.empty())
        return "Used the browser";
    if (list.size() == 1)
        return alone(list[0]);
    std::vector<std::pair<std::string_view, std::size_t>> groups;
    for (auto const& a : list) {
        if (!groups.empty() && groups.back().first == a.label)
            ++groups.back().second;
        else
            groups.emplace_back(a.label, 1);
    }
    return folded(groups, list.size());
}

// Folds equal labels wherever they stand, in order of first appearance: clicked, typed, clicked
// gives "Clicked twice, typed in 3 steps". Lists of none or one are left to summary(), so both
// functions word them alike.
std::string group_summary(std::span<Action const> list)
{
    if (list.size() <= 1)
        return summary(list);
    std::vector<std::pair<std::string_view, std::size_t>> groups;
    for (auto const& a : list) {
        auto at
            = std::find_if(groups.begin(), groups.end(), [&](auto const& g) { return g.first == a.label; });
        if (at != groups.end())
            ++at->second;
        else
            groups.emplace_back(a.label, 1);
    }
    return folded(groups, list.size());
}

}
