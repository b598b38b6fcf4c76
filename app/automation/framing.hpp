#pragma once

// The automation socket's framing: bytes in, request lines out. A line ends at "\n" (a
// "\r" before it is dropped); a line may span any number of reads. A line longer than
// the cap is given once as too long, at the moment it passes the cap, and the rest of it
// is skipped. Nothing of a finished or skipped line's size is kept.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace automation {

struct Line {
    std::string text;
    bool too_long = false;
};

class LineReader {
public:
    static constexpr std::size_t default_cap = std::size_t(16) << 20;

    explicit LineReader(std::size_t cap = default_cap)
        : m_cap(cap)
    {
    }

    // Appends every line completed by these bytes to `out`.
    void feed(std::string_view bytes, std::vector<Line>& out);
    // At the end of the stream: the last line when it had no "\n".
    std::optional<Line> finish();
    // The bytes the reader keeps reserved for an unfinished line.
    std::size_t held() const { return m_pending.capacity(); }

private:
    std::size_t m_cap;
    std::string m_pending;
    bool m_skipping = false;
};

}
