#pragma once

// What of a program's output libvterm is handed. libvterm 0.1.4 writes past its argument array on a
// control sequence (CSI) of 17 or more parameters, and copies a whole string sequence (OSC, DCS) it
// gets in one write onto its stack; any program's output can hold either. This follows the bytes as
// libvterm's parser reads them, across writes, and cuts such a sequence out: libvterm is handed a CAN
// (which ends a sequence with no effect) in its place and never sees the rest. String sequences do
// nothing on our screen and are cut whole. The controls inside a cut sequence still act, as they
// would have. A C1 control written in UTF-8, which libvterm 0.1.4 takes as a character of width -1
// (moving the cursor back, off the screen from its first column), is left out too, and so is a lone
// first byte of one. It also finds the queries the terminal answers, in the order they come, and the
// sequences the emulator carries out itself or checks after.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace terminal {

class Guard {
public:
    enum class Query : std::uint8_t {
        attributes, // primary device attributes: ESC [ c, ESC [ 0 c
        status, // ESC [ 5 n
        cursor, // ESC [ 6 n
        // REP (ESC [ n b), never handed on: libvterm 0.1.4 repeats its last character with a loop
        // that never ends when that character had no width.
        repeat,
        // The cursor was put back where it was saved (ESC 8, or the end of the alternate screen):
        // libvterm 0.1.4 puts it there as it was saved, past the edge of a screen made smaller since.
        restored,
        // ED 3 (ESC [ 3 J), erase the saved lines: libvterm 0.1.4 leaves the scrollback to its screen.
        erase_saved,
        // SGR that switches faint on (`count` 1) or off (0): SGR 2 on, SGR 0, 22 and an empty one off.
        // libvterm 0.1.4 keeps no faint attribute.
        faint,
        // RIS (ESC c): libvterm 0.1.4 leaves reverse video of the whole screen (DECSCNM) as it was.
        reset,
        // DECSET or DECRST of origin mode (ESC [ ? 6 h, ESC [ ? 6 l: libvterm 0.1.4 takes a
        // private mode's first parameter alone, and keeps the mode to itself), `count` 1 when it
        // may have been set (a private set of a 6 among its numbers, whatever its form), 0 when it
        // was reset.
        origin,
    };

    struct Sink {
        virtual ~Sink() = default;
        // Bytes for libvterm, in order.
        virtual void pass(std::string_view) = 0;
        // A query, once every byte up to its end was passed; `count` is its first parameter.
        virtual void ask(Query, std::uint32_t count) = 0;
        // Whether it takes text: then each run of printable ASCII (more than two bytes) that begins
        // a text run of libvterm's, a control, a sequence or the start of a write before it, is
        // offered to `text` once the bytes before it are passed. It returns how many of the run's
        // first bytes it has carried out itself, fewer than all: libvterm reads the rest with what
        // follows, from a printable byte, as it would have read the run whole. `sets_kept` when
        // libvterm was handed no ESC, SO or SI since the run offered before: its character sets
        // are those that printed that run.
        virtual bool takes_text() const { return false; }
        virtual std::size_t text(std::string_view, bool /*sets_kept*/) { return 0; }
    };

    // The most parameters libvterm keeps for one sequence.
    static constexpr int max_params = 16;

    void scan(std::string_view bytes, Sink&);
    // Whether libvterm may be inside a sequence the output has not finished.
    bool in_sequence() const { return m_state != State::ground || m_held_c2; }

private:
    enum class State : std::uint8_t {
        ground,
        escape,
        csi_leader,
        csi_params,
        csi_intermediates,
        string, // cut: OSC or DCS up to its terminator
        string_escape, // cut: an ESC inside a string, which ST (ESC \) or another sequence follows
        csi_cut, // cut: the rest of a CSI with too many parameters
        csi_cut_intermediates,
    };

    // One call's walk over its bytes (guard.cpp).
    struct Scan;

    State m_state = State::ground;
    bool m_private = false; // a leader or an intermediate byte: no answer
    bool m_leader = false; // a leader byte
    bool m_escape_intermediate = false;
    int m_separators = 0;
    bool m_first_ended = false;
    bool m_first_seen = false;
    bool m_question = false; // the leader is `?` alone
    bool m_intermediate = false;
    // A 6 among the parameters, in any place (a number too long to read included).
    bool m_any_six = false;
    std::uint32_t m_first = 0; // the first number of the first parameter, held at 65535
    // Of an SGR's parameters read so far: the one being read, whether a colon began it, how many of
    // those after it are a colour's (38;5;n, 38;2;r;g;b), and what it does to faint.
    std::uint32_t m_value = 0;
    bool m_sub = false;
    bool m_colour = false; // the last was 38, 48 or 58, whose form comes next
    int m_colour_left = 0;
    enum class Faint : std::uint8_t { same, on, off } m_faint = Faint::same;
    bool m_held_c2 = false; // the output ended on 0xC2, not passed yet
    // libvterm's decoder may hold part of a character for the next run of printable ASCII: a byte
    // from 0x80 or a shift came since the last such run it was handed whole (whose first byte
    // then ends that character, as the run's own text callback counts it).
    bool m_may_hold = true;
    // No ESC, SO or SI went to libvterm since the last run offered to the sink.
    bool m_sets_kept = false;
};

}
