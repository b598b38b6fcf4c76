#include <app/terminal/guard.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace terminal {

namespace {

    constexpr char esc = 0x1b;
    // CAN ends whatever sequence libvterm is in, and does nothing else.
    constexpr std::string_view cancel = "\x18";

    bool is_intermediate(unsigned char c)
    {
        return c >= 0x20 && c <= 0x2f;
    }

    // Where the printable ASCII from `at` ends, before `end`: eight bytes a step while none of them
    // is below 0x20 or above 0x7e (a word's bytes compared at once), then a byte a step.
    std::size_t printable_end(std::string_view bytes, std::size_t at, std::size_t end)
    {
        constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
        for (std::uint64_t w = 0; end - at >= 8; at += 8) {
            std::memcpy(&w, bytes.data() + at, 8);
            auto below_space = (w - ones * 0x20) & ~w & highs;
            auto past_tilde = ((w + ones) | w) & highs;
            if (below_space | past_tilde)
                break;
        }
        while (at < end) {
            auto c = static_cast<unsigned char>(bytes[at]);
            if (c < 0x20 || c >= 0x7f)
                break;
            ++at;
        }
        return at;
    }

}

// One call's walk: the bytes from `from` to `i` are still to be passed; in a cut state nothing is
// held.
struct Guard::Scan {
    Scan(Guard& guard, std::string_view in, Sink& out)
        : g(guard)
        , bytes(in)
        , sink(out)
    {
    }

    Guard& g;
    std::string_view bytes;
    Sink& sink;
    std::size_t const n = bytes.size();
    std::size_t from = 0, i = 0;
    // Where the next ESC and the next 0xC2 are, once looked for.
    static constexpr auto unknown = std::string_view::npos;
    std::size_t esc_at = unknown, c2_at = unknown;
    // Whether the byte at `i`, in the ground state, begins a text run of libvterm's: its text
    // callback takes the bytes from there to the next control, whichever character set they are in.
    bool fresh = true;

    void pass_to(std::size_t end)
    {
        if (end > from)
            sink.pass(bytes.substr(from, end - from));
        from = end;
    }
    // The byte at `i` is left out, and libvterm leaves the sequence it is in.
    void cut(State to)
    {
        pass_to(i);
        sink.pass(cancel);
        g.m_state = to;
        from = ++i;
    }
    void skip() { from = ++i; }
    std::size_t next(std::size_t& at, char byte)
    {
        if (at == unknown || at < i) {
            auto const* p = static_cast<char const*>(std::memchr(bytes.data() + i, byte, n - i));
            at = p ? static_cast<std::size_t>(p - bytes.data()) : n;
        }
        return at;
    }
    // 0xC2 goes on only with the second byte of a character from U+00A0 to U+00BF; with any other
    // byte after it, a control or a sequence among them, libvterm's decoder waits for its second
    // byte and makes a C1 control of the next one from 0x80 to 0x9F.
    bool is_tail(std::size_t at) const
    {
        auto c = static_cast<unsigned char>(bytes[at]);
        return c >= 0xa0 && c <= 0xbf;
    }
    bool is_c1_tail(std::size_t at) const
    {
        auto c = static_cast<unsigned char>(bytes[at]);
        return c >= 0x80 && c <= 0x9f;
    }
    void start_escape()
    {
        g.m_state = State::escape;
        g.m_sets_kept = false;
        g.m_escape_intermediate = false;
    }

    void run();
    void ground();
    void text(std::size_t end);
    bool control(unsigned char c, bool cutting);
    void escape(unsigned char c);
    void csi(unsigned char c);
    void final_byte(unsigned char c);
    void origin(unsigned char c);
    void end_parameter();
    void string_escape(unsigned char c);
    void csi_cut(unsigned char c);
};

void Guard::scan(std::string_view bytes, Sink& sink)
{
    Scan(*this, bytes, sink).run();
}

void Guard::Scan::run()
{
    if (n > 0 && std::exchange(g.m_held_c2, false)) {
        if (is_tail(0))
            sink.pass("\xc2");
        else if (is_c1_tail(0))
            from = i = 1;
    }
    while (i < n) {
        if (g.m_state == State::ground) {
            ground();
            continue;
        }
        auto const c = static_cast<unsigned char>(bytes[i]);
        fresh = true;
        if (control(c, g.m_state >= State::string))
            continue;
        switch (g.m_state) {
        case State::ground:
            break;
        case State::escape:
            escape(c);
            break;
        case State::csi_leader:
        case State::csi_params:
        case State::csi_intermediates:
            csi(c);
            break;
        case State::string:
            skip();
            break;
        case State::string_escape:
            string_escape(c);
            break;
        case State::csi_cut:
        case State::csi_cut_intermediates:
            csi_cut(c);
            break;
        }
    }
    if (g.m_state < State::string)
        pass_to(n);
}

// Text and controls go as they are; only an ESC starts what may need a look, and a C1 control
// written in UTF-8 (0xC2 0x80 to 0xC2 0x9F) is left out: libvterm 0.1.4 gives it a width of -1 and
// moves the cursor back, past the left edge from the first column.
void Guard::Scan::ground()
{
    auto e = next(esc_at, esc), c2 = next(c2_at, '\xc2');
    if (sink.takes_text())
        text(std::min(e, c2));
    if (c2 < e) {
        g.m_may_hold = true;
        i = c2 + 1;
        if (i < n && is_tail(i)) {
            ++i;
            fresh = false;
            return;
        }
        pass_to(c2);
        if (i == n)
            g.m_held_c2 = true; // its second byte may come with the next output
        else if (is_c1_tail(i))
            ++i;
        from = i;
        fresh = true; // libvterm's next write begins there
        return;
    }
    if (e == n) {
        i = n;
        return;
    }
    i = e + 1;
    start_escape();
}

// The runs of printable ASCII among the text and controls before `end` that begin a text run of
// libvterm's go to the sink: cut before one, libvterm reads the same text run as before, and the
// rest of it from a printable byte again, in the same character set.
void Guard::Scan::text(std::size_t end)
{
    auto printable = [&](std::size_t at) {
        auto c = static_cast<unsigned char>(bytes[at]);
        return c >= 0x20 && c < 0x7f;
    };
    bool starts = fresh;
    for (std::size_t at = i; at < end;) {
        if (!printable(at)) {
            auto c = static_cast<unsigned char>(bytes[at++]);
            starts = c < 0x20 || c == 0x7f;
            bool shift = c == 0x0e || c == 0x0f;
            g.m_may_hold = g.m_may_hold || c >= 0x80 || shift;
            g.m_sets_kept = g.m_sets_kept && !shift;
            continue;
        }
        auto stop = printable_end(bytes, at, end);
        if (starts && stop - at > 2 && !g.m_may_hold) {
            pass_to(at);
            from = at + sink.text(bytes.substr(at, stop - at), std::exchange(g.m_sets_kept, true));
        } else if (starts) {
            g.m_may_hold = false;
        }
        at = stop;
        starts = false;
    }
}

// What libvterm does with controls before it looks at its state; false for a byte that is none
// of them.
bool Guard::Scan::control(unsigned char c, bool cutting)
{
    if (c == 0x00 || c == 0x7f) { // NUL, DEL: ignored
        cutting ? skip() : void(++i);
        return true;
    }
    if (c == 0x18 || c == 0x1a) { // CAN, SUB: back to text
        g.m_state = State::ground;
        cutting ? skip() : void(++i);
        return true;
    }
    if (c == 0x1b) {
        if (g.m_state == State::string) {
            g.m_state = State::string_escape;
            skip();
        } else if (g.m_state == State::string_escape) {
            // A second ESC leaves the string: libvterm starts an escape with it.
            skip();
            sink.pass(std::string_view(&esc, 1));
            start_escape();
        } else {
            if (cutting)
                from = i;
            start_escape();
            ++i;
        }
        return true;
    }
    if (c == 0x07 && g.m_state == State::string) { // BEL ends a string
        g.m_state = State::ground;
        skip();
        return true;
    }
    if (c < 0x20) {
        // Any other control acts inside a sequence too; a shift makes another decoder libvterm's.
        g.m_may_hold = g.m_may_hold || c == 0x0e || c == 0x0f;
        if (cutting) {
            sink.pass(bytes.substr(i, 1));
            skip();
        } else {
            ++i;
        }
        return true;
    }
    return false;
}

void Guard::Scan::escape(unsigned char c)
{
    if (c == '[') {
        g.m_state = State::csi_leader;
        g.m_private = g.m_leader = g.m_question = g.m_intermediate = false;
        g.m_any_six = false;
        g.m_separators = 0;
        g.m_first_seen = g.m_first_ended = false;
        g.m_first = 0;
        g.m_value = 0;
        g.m_sub = g.m_colour = false;
        g.m_colour_left = 0;
        g.m_faint = Faint::same;
        ++i;
    } else if (c == ']' || c == 'P') { // OSC, DCS
        cut(State::string);
    } else if (c == '8' && !g.m_escape_intermediate) { // DECRC
        g.m_state = State::ground;
        pass_to(++i);
        sink.ask(Query::restored, 0);
    } else if (c == 'c' && !g.m_escape_intermediate) { // RIS
        g.m_state = State::ground;
        pass_to(++i);
        sink.ask(Query::reset, 0);
    } else {
        // Intermediates and bytes libvterm does not take keep it in the escape; a locking or single
        // shift (LS2, LS3, SS2, SS3) makes another decoder libvterm's.
        if (is_intermediate(c))
            g.m_escape_intermediate = true;
        else if (c >= 0x30 && c <= 0x7e)
            g.m_state = State::ground;
        if (!g.m_escape_intermediate && (c == 'n' || c == 'o' || c == 'N' || c == 'O'))
            g.m_may_hold = true;
        ++i;
    }
}

// A control sequence: its leader, its parameters, its intermediates, then its final byte, which
// asks a question when it is one the guard answers.
void Guard::Scan::csi(unsigned char c)
{
    switch (g.m_state) {
    case State::csi_leader:
        if (c >= 0x3c && c <= 0x3f) {
            g.m_question = c == '?' && !g.m_leader;
            g.m_private = g.m_leader = true;
            ++i;
            return;
        }
        g.m_state = State::csi_params;
        [[fallthrough]];
    case State::csi_params:
        if (c >= '0' && c <= '9') {
            if (!g.m_first_ended) {
                g.m_first_seen = true;
                g.m_first = std::min<std::uint32_t>(g.m_first * 10 + (c - '0'), 65535);
            }
            g.m_value = std::min<std::uint32_t>(g.m_value * 10 + (c - '0'), 65535);
            ++i;
            return;
        }
        end_parameter();
        if (c == ';' || c == ':') {
            g.m_sub = c == ':';
            g.m_first_ended = true;
            if (++g.m_separators >= max_params)
                cut(State::csi_cut);
            else
                ++i;
            return;
        }
        g.m_state = State::csi_intermediates;
        [[fallthrough]];
    default:
        break;
    }
    if (is_intermediate(c)) {
        g.m_private = g.m_intermediate = true;
        ++i;
        return;
    }
    if (c == 'b' && !g.m_private) {
        cut(State::ground);
        sink.ask(Query::repeat, g.m_first);
        return;
    }
    g.m_state = State::ground;
    ++i;
    if (c == 'l' && g.m_leader) { // a private mode reset, the alternate screen's among them
        pass_to(i);
        sink.ask(Query::restored, 0);
    }
    if (c < 0x40 || c > 0x7e)
        return; // not a final byte: libvterm drops the sequence
    origin(c);
    if (!g.m_private)
        final_byte(c);
}

// As libvterm 0.1.4 takes them, a set or reset of origin mode is ESC [ ? with 6 first, and h or l,
// no intermediate: a set is told of whatever else the sequence has, a 6 anywhere in it.
void Guard::Scan::origin(unsigned char c)
{
    if (g.m_leader && c == 'h' && g.m_any_six) {
        pass_to(i);
        sink.ask(Query::origin, 1);
    } else if (g.m_question && !g.m_intermediate && c == 'l' && g.m_first_seen && g.m_first == 6) {
        pass_to(i);
        sink.ask(Query::origin, 0);
    }
}

// The sequences of no leader nor intermediate the guard acts on, once libvterm has them whole.
void Guard::Scan::final_byte(unsigned char c)
{
    if (c == 'c' && (!g.m_first_seen || g.m_first == 0)) {
        pass_to(i);
        sink.ask(Query::attributes, g.m_first);
    } else if (c == 'n' && g.m_first_seen && (g.m_first == 5 || g.m_first == 6)) {
        pass_to(i);
        sink.ask(g.m_first == 5 ? Query::status : Query::cursor, g.m_first);
    } else if (c == 'J' && g.m_first_seen && g.m_first == 3) {
        pass_to(i);
        sink.ask(Query::erase_saved, g.m_first);
    } else if (c == 'm' && g.m_faint != Faint::same) {
        pass_to(i);
        sink.ask(Query::faint, g.m_faint == Faint::on ? 1 : 0);
    }
}

// One parameter read whole, as SGR takes it: a colon's sub-parameters and a colour's numbers are
// not attributes of their own.
void Guard::Scan::end_parameter()
{
    auto v = std::exchange(g.m_value, 0);
    g.m_any_six = g.m_any_six || v == 6 || v == 65535;
    if (g.m_sub)
        return;
    if (g.m_colour) {
        g.m_colour = false;
        g.m_colour_left = v == 5 ? 1 : v == 2 ? 3 : 0;
        return;
    }
    if (g.m_colour_left > 0) {
        --g.m_colour_left;
        return;
    }
    if (v == 38 || v == 48 || v == 58)
        g.m_colour = true;
    else if (v == 2)
        g.m_faint = Faint::on;
    else if (v == 0 || v == 22)
        g.m_faint = Faint::off;
}

void Guard::Scan::string_escape(unsigned char c)
{
    if (c == '\\') { // ST
        g.m_state = State::ground;
        skip();
    } else if (c == ']' || c == 'P') {
        g.m_state = State::string;
        skip();
    } else {
        // The string is over; the ESC starts an escape with this byte.
        sink.pass(std::string_view(&esc, 1));
        start_escape();
    }
}

// A sequence with too many parameters, left out to its end.
void Guard::Scan::csi_cut(unsigned char c)
{
    if (g.m_state == State::csi_cut) {
        if ((c >= '0' && c <= '9') || c == ';' || c == ':') {
            skip();
            return;
        }
        g.m_state = State::csi_cut_intermediates;
    }
    if (!is_intermediate(c))
        g.m_state = State::ground; // its final byte, or one that ends it all the same
    skip();
}

}
