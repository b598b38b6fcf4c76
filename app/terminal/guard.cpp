#include <app/terminal/guard.hpp>

#include <algorithm>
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

}

void Guard::scan(std::string_view bytes, Sink& sink)
{
    auto const n = bytes.size();
    // The bytes from `from` to `i` are still to be passed; in a cut state nothing is held.
    std::size_t from = 0, i = 0;
    auto pass_to = [&](std::size_t end) {
        if (end > from)
            sink.pass(bytes.substr(from, end - from));
        from = end;
    };
    // The byte at `i` is left out, and libvterm leaves the sequence it is in.
    auto cut = [&](State to) {
        pass_to(i);
        sink.pass(cancel);
        m_state = to;
        from = ++i;
    };
    auto skip = [&] { from = ++i; };

    // Where the next ESC and the next 0xC2 are, once looked for.
    constexpr auto unknown = std::string_view::npos;
    std::size_t esc_at = unknown, c2_at = unknown;
    auto next = [&](std::size_t& at, char byte) {
        if (at == unknown || at < i) {
            auto const* p = static_cast<char const*>(std::memchr(bytes.data() + i, byte, n - i));
            at = p ? static_cast<std::size_t>(p - bytes.data()) : n;
        }
        return at;
    };

    // 0xC2 goes on only with the second byte of a character from U+00A0 to U+00BF; with any other
    // byte after it, a control or a sequence among them, libvterm's decoder waits for its second byte
    // and makes a C1 control of the next one from 0x80 to 0x9F.
    auto is_tail = [&](std::size_t at) {
        auto c = static_cast<unsigned char>(bytes[at]);
        return c >= 0xa0 && c <= 0xbf;
    };
    auto is_c1_tail = [&](std::size_t at) {
        auto c = static_cast<unsigned char>(bytes[at]);
        return c >= 0x80 && c <= 0x9f;
    };
    if (n > 0 && std::exchange(m_held_c2, false)) {
        if (is_tail(0))
            sink.pass("\xc2");
        else if (is_c1_tail(0))
            from = i = 1;
    }

    while (i < n) {
        if (m_state == State::ground) {
            // Text and controls go as they are; only an ESC starts what may need a look, and a C1
            // control written in UTF-8 (0xC2 0x80 to 0xC2 0x9F) is left out: libvterm 0.1.4 gives it
            // a width of -1 and moves the cursor back, past the left edge from the first column.
            auto e = next(esc_at, esc), c2 = next(c2_at, '\xc2');
            if (c2 < e) {
                i = c2 + 1;
                if (i < n && is_tail(i)) {
                    ++i;
                    continue;
                }
                pass_to(c2);
                if (i == n)
                    m_held_c2 = true; // its second byte may come with the next output
                else if (is_c1_tail(i))
                    ++i;
                from = i;
                continue;
            }
            if (e == n) {
                i = n;
                break;
            }
            i = e + 1;
            m_state = State::escape;
            m_escape_intermediate = false;
            continue;
        }
        auto const c = static_cast<unsigned char>(bytes[i]);
        bool const cutting = m_state >= State::string;

        // What libvterm does with these before it looks at its state.
        if (c == 0x00 || c == 0x7f) { // NUL, DEL: ignored
            cutting ? skip() : void(++i);
            continue;
        }
        if (c == 0x18 || c == 0x1a) { // CAN, SUB: back to text
            m_state = State::ground;
            cutting ? skip() : void(++i);
            continue;
        }
        if (c == 0x1b) {
            if (m_state == State::string) {
                m_state = State::string_escape;
                skip();
            } else if (m_state == State::string_escape) {
                // A second ESC leaves the string: libvterm starts an escape with it.
                skip();
                sink.pass(std::string_view(&esc, 1));
                m_state = State::escape;
                m_escape_intermediate = false;
            } else {
                if (cutting)
                    from = i;
                m_state = State::escape;
                m_escape_intermediate = false;
                ++i;
            }
            continue;
        }
        if (c == 0x07 && m_state == State::string) { // BEL ends a string
            m_state = State::ground;
            skip();
            continue;
        }
        if (c < 0x20) {
            // Any other control acts inside a sequence too.
            if (cutting) {
                sink.pass(bytes.substr(i, 1));
                skip();
            } else {
                ++i;
            }
            continue;
        }

        switch (m_state) {
        case State::ground:
            break;
        case State::escape:
            if (c == '[') {
                m_state = State::csi_leader;
                m_private = m_leader = false;
                m_separators = 0;
                m_first_seen = m_first_ended = false;
                m_first = 0;
                ++i;
            } else if (c == ']' || c == 'P') { // OSC, DCS
                cut(State::string);
            } else if (c == '8' && !m_escape_intermediate) { // DECRC
                m_state = State::ground;
                pass_to(++i);
                sink.ask(Query::restored, 0);
            } else {
                // Intermediates and bytes libvterm does not take keep it in the escape.
                if (is_intermediate(c))
                    m_escape_intermediate = true;
                else if (c >= 0x30 && c <= 0x7e)
                    m_state = State::ground;
                ++i;
            }
            break;
        case State::csi_leader:
            if (c >= 0x3c && c <= 0x3f) {
                m_private = m_leader = true;
                ++i;
                break;
            }
            m_state = State::csi_params;
            [[fallthrough]];
        case State::csi_params:
            if (c >= '0' && c <= '9') {
                if (!m_first_ended) {
                    m_first_seen = true;
                    m_first = std::min<std::uint32_t>(m_first * 10 + (c - '0'), 65535);
                }
                ++i;
                break;
            }
            if (c == ';' || c == ':') {
                m_first_ended = true;
                if (++m_separators >= max_params)
                    cut(State::csi_cut);
                else
                    ++i;
                break;
            }
            m_state = State::csi_intermediates;
            [[fallthrough]];
        case State::csi_intermediates:
            if (is_intermediate(c)) {
                m_private = true;
                ++i;
                break;
            }
            if (c == 'b' && !m_private) {
                cut(State::ground);
                sink.ask(Query::repeat, m_first);
                break;
            }
            m_state = State::ground;
            ++i;
            if (c == 'l' && m_leader) { // a private mode reset, the alternate screen's among them
                pass_to(i);
                sink.ask(Query::restored, 0);
            }
            if (c < 0x40 || c > 0x7e || m_private)
                break; // not a final byte: libvterm drops the sequence
            if (c == 'c' && (!m_first_seen || m_first == 0)) {
                pass_to(i);
                sink.ask(Query::attributes, m_first);
            } else if (c == 'n' && m_first_seen && (m_first == 5 || m_first == 6)) {
                pass_to(i);
                sink.ask(m_first == 5 ? Query::status : Query::cursor, m_first);
            }
            break;
        case State::string:
            skip();
            break;
        case State::string_escape:
            if (c == '\\') { // ST
                m_state = State::ground;
                skip();
            } else if (c == ']' || c == 'P') {
                m_state = State::string;
                skip();
            } else {
                // The string is over; the ESC starts an escape with this byte.
                sink.pass(std::string_view(&esc, 1));
                m_state = State::escape;
                m_escape_intermediate = false;
            }
            break;
        case State::csi_cut:
            if ((c >= '0' && c <= '9') || c == ';' || c == ':') {
                skip();
                break;
            }
            m_state = State::csi_cut_intermediates;
            [[fallthrough]];
        case State::csi_cut_intermediates:
            if (!is_intermediate(c))
                m_state = State::ground; // its final byte, or one that ends it all the same
            skip();
            break;
        }
    }
    if (m_state < State::string)
        pass_to(n);
}

}
