#pragma once

// The blocks of a streaming text, re-parsing only the tail after the last block boundary. The stable
// blocks are shared and only ever extended at the end, so a frame being drawn keeps its snapshot.

#include <app/markdown/blocks.hpp>
#include <app/markdown/rows.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace markdown {

class Incremental {
public:
    // Brings the blocks in line with the new full text; true when it begins with the one before
    // (equal to it or grown at its end), which the update has to find out anyway.
    bool update(std::string_view text);

    std::shared_ptr<Blocks const> stable() const { return m_stable; }
    std::shared_ptr<Blocks const> tail() const { return m_tail; }
    // The growing paragraph's cache, kept here for the renderer; update never touches it.
    std::shared_ptr<Rows> const& rows() const { return m_rows; }
    // Always the start of a line.
    std::size_t stable_offset() const { return m_offset; }
    std::string const& text() const { return m_text; }
    // How many times update has called the parser, for tests of what it re-parses.
    std::size_t parses() const { return m_parses; }

private:
    // The blocks of the stretch of the text that begins at byte `at`.
    Blocks parse_counted(std::string_view text, std::size_t at);

    std::string m_text;
    std::shared_ptr<Blocks> m_stable = std::make_shared<Blocks>();
    std::shared_ptr<Blocks> m_tail = std::make_shared<Blocks>();
    std::shared_ptr<Rows> m_rows = std::make_shared<Rows>();
    std::size_t m_offset = 0;
    // Whether m_text holds "]:" or begins a line with "<": such texts are always parsed whole.
    bool m_whole = false;
    // A boundary the scan found where the parser does not split the text: not tried again.
    std::size_t m_refused = 0;
    std::size_t m_parses = 0;
};

// The start of the last line from which the rest of the text may parse on its own: a complete,
// unindented line after a blank one, outside fences and containers; `from` when there is none after
// it. `from` must be 0 or such a boundary found before.
std::size_t block_boundary(std::string_view text, std::size_t from);

}
