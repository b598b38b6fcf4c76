#pragma once

// The cursor over JSON text that every record reader walks. It keeps the first
// failure and where it happened, and the nesting budget.

#include <base/json/error.hpp>

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace base::json {

using Value = boost::json::value;

struct Number {
    enum class Kind : std::uint8_t { unsigned_, signed_, floating } kind = Kind::unsigned_;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0;

    double as_double() const;
    std::string found() const;
};

// A span of the text captured whole, to be read again by several forms.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

class TextReader {
public:
    static constexpr int nesting_limit = 128;

    explicit TextReader(std::string_view text);
    // A reader over one captured span of the same text, with the same budget left.
    TextReader sub(Span) const;

    // Skips white space; the next byte, or -1 at the end.
    int peek_ws();
    int peek() const { return m_index < m_end ? static_cast<unsigned char>(m_data[m_index]) : -1; }
    void eat() { ++m_index; }
    std::size_t index() const { return m_index; }
    bool at_end() const { return m_index >= m_end; }

    // Failures. The first one wins; later ones are ignored.
    bool failed() const { return m_failed; }
    bool fail_at_peek(std::string message); // a syntax error at the byte looked at
    bool fail_here(std::string message); // after the bytes read so far
    bool fail_unplaced(std::string message); // placed by the enclosing container
    void place_error(); // gives an unplaced failure the current place
    ReadError take_error();

    // The nesting budget: call at a peeked '[' or '{' before eating it.
    bool enter();
    void leave() { ++m_depth; }

    // Scalars. Each expects the reader at the value's first byte (after white space).
    // A string view points into the text, or into scratch when escapes were decoded.
    bool read_string(std::string_view& out, std::string& scratch);
    bool read_string(std::string& out);
    bool read_number(Number&);
    bool read_ident(std::string_view rest); // after the first letter was eaten
    bool read_value(Value&);
    // A skipped value spends no nesting budget unless it will be read again.
    enum class Budget : std::uint8_t { untouched, spent };
    bool skip_value(Budget = Budget::untouched);
    bool capture(Span&);

    // Fails with "invalid type: <what is here>, expected <expected>", reading the
    // scalar that is here so the message can tell it.
    bool invalid_type(std::string_view expected);

    // Containers, after the opening bracket was eaten. next_* returns 1 when an entry
    // follows, 0 at the closing bracket (not eaten), -1 on failure.
    int next_key(bool& first, std::string_view& key, std::string& scratch);
    bool colon();
    int next_element(bool& first);
    // Eats the closing bracket; records a syntax failure only if none is recorded yet.
    bool end_object();
    bool end_array();
    // Only white space may follow a top-level value.
    bool end_of_text();

    Position position_of(std::size_t index) const;

private:
    TextReader(std::string_view data, std::size_t begin, std::size_t end, int depth);
    bool scan_string(std::string* decoded, std::string_view* raw);
    bool read_escape(std::string* decoded);
    bool read_hex4(std::uint32_t&);

    char const* m_data;
    std::size_t m_size;
    std::size_t m_index = 0;
    std::size_t m_end;
    int m_depth = nesting_limit;
    bool m_failed = false;
    bool m_placed = false;
    ReadError m_error;
};

}
