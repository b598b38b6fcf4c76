/*
 * Parses JSON text by moving one index over a borrowed buffer, with no token stage between the
 * bytes and the values. Scalars, containers and skipped values share that index, the nesting
 * budget and the first recorded failure, so a false or -1 result means the cause is already stored
 * and the caller just unwinds. Containers are pulled entry by entry: next_key or next_element,
 * colon for objects, the value, and at the end end_object or end_array. read_value builds a tree
 * by recursion along this path, while skip_value checks the same grammar with an explicit stack
 * and builds nothing. Read methods stop right after the value, leaving the white space that
 * follows to the next peek_ws.
 */
#include <base/json/number.hpp>
#include <base/json/text_reader.hpp>
#include <base/text.hpp>

#include <boost/json/value.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace base::json {

namespace {

    // Takes an int, like the helpers below, so the -1 that peek gives at the end can be passed in
    // and matches nothing.
    bool is_ws(int c)
    {
        return c == ' ' || c == '\n' || c == '\t' || c == '\r';
    }
    bool is_digit(int c)
    {
        return c >= '0' && c <= '9';
    }

    int hex_value(int c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

}

double Number::as_double() const
{
    switch (kind) {
    case Kind::unsigned_:
        return static_cast<double>(u);
    case Kind::signed_:
        return static_cast<double>(i);
    case Kind::floating:
        return d;
    }
    // Reached only if kind holds something other than its three enumerators.
    return d;
}

std::string Number::found() const
{
    switch (kind) {
    case Kind::unsigned_:
        return found_unsigned(u);
    case Kind::signed_:
        return found_integer(i);
    case Kind::floating:
        return found_float(d);
    }
    return {};
}

// The reader keeps a pointer to the text, not a copy, so the text must outlive it and the views
// read_string hands out.
TextReader::TextReader(std::string_view text)
    : TextReader(text, 0, text.size(), nesting_limit)
{
}

// The pointer and size cover the whole text while begin and end bound what is read. Keeping both
// lets a reader over a span still count lines from the start of the text.
TextReader::TextReader(std::string_view data, std::size_t begin, std::size_t end, int depth)
    : m_data(data.data())
    , m_size(data.size())
    , m_index(begin)
    , m_end(end)
    , m_depth(depth)
{
}

// The new reader starts with no failure of its own, so a form that fails on the span leaves this
// reader unmarked and another can be tried. Its positions still refer to the whole text.
TextReader TextReader::sub(Span span) const
{
    return TextReader(std::string_view(m_data, m_size), span.begin, span.end, m_depth);
}

int TextReader::peek_ws()
{
    while (m_index < m_end && is_ws(static_cast<unsigned char>(m_data[m_index])))
        ++m_index;
    return peek();
}

// Walks from the start of the text on each call, so its cost grows with the index. That is why it
// runs when a failure is placed and not while bytes are eaten. A newline moves to the next line
// and resets the column to 0; other bytes, not characters, add one column.
Position TextReader::position_of(std::size_t index) const
{
    Position p;
    for (std::size_t k = 0; k < index && k < m_size; ++k) {
        if (m_data[k] == '\n') {
            ++p.line;
            p.column = 0;
        } else {
            ++p.column;
        }
    }
    return p;
}

bool TextReader::fail_at_peek(std::string message)
{
    if (!m_failed) {
        m_failed = true;
        m_placed = true;
        // One past the index, so that the peeked byte itself is counted in the column. The cap at
        // m_end keeps a failure at the end of the text from pointing beyond it.
        m_error = { std::move(message), position_of(std::min(m_index + 1, m_end)) };
    }
    return false;
}

// Differs from fail_at_peek in that the offending byte must have been eaten already; calling it
// before eating would place the failure one byte early.
bool TextReader::fail_here(std::string message)
{
    if (!m_failed) {
        m_failed = true;
        m_placed = true;
        m_error = { std::move(message), position_of(m_index) };
    }
    return false;
}

// Leaves the position empty until place_error is called. The failure still counts as the first
// one, so later failures cannot replace it in the meantime.
bool TextReader::fail_unplaced(std::string message)
{
    if (!m_failed) {
        m_failed = true;
        m_placed = false;
        m_error = { std::move(message), std::nullopt };
    }
    return false;
}

// Uses the index at the time of the call, so the caller picks the place by when it calls. It does
// nothing if there is no failure or the failure already has a place.
void TextReader::place_error()
{
    if (m_failed && !m_placed) {
        m_placed = true;
        m_error.position = position_of(m_index);
    }
}

// Moves the error out but leaves the failed flag set, so call it once, when reading is over.
ReadError TextReader::take_error()
{
    place_error();
    return std::move(m_error);
}

// Fails when the budget would reach 0: starting from 128, 127 nested containers are accepted and
// the 128th is refused. The unit is given back on failure, so leave must be called only after an
// enter that returned true.
bool TextReader::enter()
{
    if (--m_depth == 0) {
        ++m_depth;
        return fail_at_peek("recursion limit exceeded");
    }
    return true;
}

bool TextReader::read_hex4(std::uint32_t& out)
{
    out = 0;
    for (int k = 0; k < 4; ++k) {
        if (at_end())
            return fail_here("EOF while parsing a string");
        // The byte is eaten before it is judged, so that a bad digit is inside the reported
        // position.
        int h = hex_value(peek());
        eat();
        if (h < 0)
            return fail_here("invalid escape");
        // Each digit shifts the earlier ones up by four bits: "00e9" gives 0, 0, 14, then 14 * 16
        // + 9 = 233.
        out = out * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
}

// After the backslash was eaten.
namespace {

    // The byte a one-letter escape stands for (0 for any other letter).
    constexpr char simple_escape(int c)
    {
        switch (c) {
        case '"':
        case '\\':
        case '/':
            return char(c);
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return 0;
        }
    }

} // namespace

// Decodes one escape and appends its bytes, or only checks it when decoded is null. The caller has
// eaten the backslash, and on success the index is just past the escape.
bool TextReader::read_escape(std::string* decoded)
{
    if (at_end())
        return fail_here("EOF while parsing a string");
    int c = peek();
    eat();
    if (char simple = simple_escape(c)) {
        if (decoded)
            *decoded += simple;
        return true;
    }
    if (c != 'u')
        return fail_here("invalid escape");
    std::uint32_t n;
    if (!read_hex4(n))
        return false;
    // A code unit from the low half of a surrogate pair cannot come first.
    if (n >= 0xDC00 && n <= 0xDFFF)
        return fail_here("lone leading surrogate in hex escape");
    if (n >= 0xD800 && n <= 0xDBFF) {
        if (at_end())
            return fail_here("EOF while parsing a string");
        if (peek() != '\\') {
            eat();
            return fail_here("unexpected end of hex escape");
        }
        eat();
        if (at_end())
            return fail_here("EOF while parsing a string");
        if (peek() != 'u') {
            eat();
            return fail_here("unexpected end of hex escape");
        }
        eat();
        std::uint32_t low;
        if (!read_hex4(low))
            return false;
        if (low < 0xDC00 || low > 0xDFFF)
            return fail_here("lone leading surrogate in hex escape");
        n = 0x10000 + ((n - 0xD800) << 10) + (low - 0xDC00);
    }
    if (decoded)
        text::append_utf8(*decoded, static_cast<char32_t>(n));
    return true;
}

// At the opening quote. Fills raw when the string had no escapes (pointing into the
// text), else decoded; either may be null when the caller only validates.
bool TextReader::scan_string(std::string* decoded, std::string_view* raw)
{
    eat();
    // Read as unsigned so that bytes from 0x80 up compare as large values; as signed char they
    // could be negative and pass for control characters.
    auto const* bytes = reinterpret_cast<unsigned char const*>(m_data);
    std::size_t start = m_index;
    bool escaped = false;
    for (;;) {
        // Fast run of plain ASCII.
        while (m_index < m_end) {
            // The run stops at whatever needs a decision: the closing quote, an escape, a control
            // character or the start of a multi-byte sequence.
            unsigned char c = bytes[m_index];
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                break;
            ++m_index;
        }
        if (m_index >= m_end)
            return fail_here("EOF while parsing a string");
        unsigned char c = bytes[m_index];
        if (c == '"') {
            // Without escapes the string is a plain slice of the text, so nothing is copied. Once
            // an escape was seen, only the run since the last one is still to be appended.
            if (!escaped) {
                if (raw)
                    *raw = std::string_view(m_data + start, m_index - start);
            } else if (decoded) {
                decoded->append(m_data + start, m_index - start);
            }
            ++m_index;
            return true;
        }
        if (c == '\\') {
            // The first escape switches from slicing to decoding, and clears what the caller's
            // buffer held before. Each escape then first flushes the plain run before it: for
            // a\nb, "a" is appended here, the newline by read_escape and "b" at the closing quote.
            if (!escaped) {
                escaped = true;
                if (decoded)
                    decoded->clear();
            }
            if (decoded)
                decoded->append(m_data + start, m_index - start);
            ++m_index;
            if (!read_escape(decoded))
                return false;
            // The next run begins after the escape; otherwise its source letters would be copied
            // as well.
            start = m_index;
            continue;
        }
        if (c < 0x20) {
            ++m_index;
            return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
        }
        // The view ends at m_end, so a sequence cut off by the end of the span is not completed
        // with bytes beyond it. A negative result marks an invalid sequence; otherwise the result
        // is the length to step over.
        int n = text::sequence_at(std::string_view(m_data + m_index, m_end - m_index), 0);
        if (n < 0) {
            ++m_index;
            return fail_here("invalid unicode code point");
        }
        m_index += static_cast<std::size_t>(n);
    }
}

bool TextReader::read_string(std::string_view& out, std::string& scratch)
{
    // Starts with a null data pointer, which is how an unfilled view is told from an empty string:
    // for "" scan_string sets a non-null pointer with length 0.
    std::string_view raw;
    scratch.clear();
    if (!scan_string(&scratch, &raw))
        return false;
    // scan_string fills raw only when the string had no escapes; else it is in scratch.
    out = raw.data() != nullptr ? raw : std::string_view(scratch);
    return true;
}

bool TextReader::read_string(std::string& out)
{
    std::string_view view;
    std::string scratch;
    if (!read_string(view, scratch))
        return false;
    // Equal pointers mean the string was decoded into scratch, whose buffer can be moved.
    // Otherwise the view points into the text and has to be copied.
    if (view.data() == scratch.data())
        out = std::move(scratch);
    else
        out.assign(view);
    return true;
}

// A wrong byte is eaten before the failure, so "nux" is reported after its third byte. What
// follows the word is not looked at here; the next read judges it.
bool TextReader::read_ident(std::string_view rest)
{
    for (char expected : rest) {
        if (at_end())
            return fail_here("EOF while parsing a value");
        int c = peek();
        eat();
        if (c != expected)
            return fail_here("expected ident");
    }
    return true;
}

namespace {

    // A number's fraction and exponent where they follow its integer part; false when one is malformed
    // (the failure told).
    [[gnu::always_inline]] inline bool read_fraction_and_exponent(TextReader& r, bool& is_float)
    {
        // At the end peek gives -1, which is neither a digit nor one of these signs, so the tests
        // and loops here need no end check of their own.
        if (r.peek() == '.') {
            is_float = true;
            r.eat();
            if (!is_digit(r.peek()))
                return r.at_end() ? r.fail_at_peek("EOF while parsing a value")
                                  : r.fail_at_peek("invalid number");
            while (is_digit(r.peek()))
                r.eat();
        }
        if (r.peek() == 'e' || r.peek() == 'E') {
            is_float = true;
            r.eat();
            if (r.peek() == '+' || r.peek() == '-')
                r.eat();
            if (r.at_end())
                return r.fail_at_peek("EOF while parsing a value");
            int d = r.peek();
            r.eat();
            if (!is_digit(d))
                return r.fail_here("invalid number");
            while (is_digit(r.peek()))
                r.eat();
        }
        return true;
    }

    // An integer without a fraction or an exponent, where its kind holds it: "-0" and magnitudes past the
    // signed range are floats.
    [[gnu::always_inline]] inline bool as_integer(Number& out, bool negative, std::uint64_t significand)
    {
        if (!negative) {
            out.kind = Number::Kind::unsigned_;
            out.u = significand;
            return true;
        }
        if (significand != 0 && significand <= (std::uint64_t(1) << 63)) {
            out.kind = Number::Kind::signed_;
            // Negated in unsigned arithmetic, which wraps: 5 becomes 2^64 - 5 and converts to -5.
            // It also covers a magnitude of 2^63, the lowest signed value, whose positive form
            // does not fit std::int64_t.
            out.i = static_cast<std::int64_t>(0 - significand);
            return true;
        }
        return false;
    }

} // namespace

// Checks the grammar while gathering the integer part, then keeps an integer if it fits and
// otherwise converts the same bytes again as a double. On failure out may already have been
// changed.
bool TextReader::read_number(Number& out)
{
    std::size_t start = m_index;
    bool negative = false;
    if (peek() == '-') {
        negative = true;
        eat();
    }
    if (at_end())
        return fail_at_peek("EOF while parsing a value");
    int c = peek();
    eat();
    if (!is_digit(c))
        return fail_here("invalid number");
    std::uint64_t significand = static_cast<std::uint64_t>(c - '0');
    bool overflow = false;
    // A zero must stand alone before any fraction or exponent, so "01" is refused while "0.1" goes
    // on.
    if (c == '0') {
        if (is_digit(peek()))
            return fail_at_peek("invalid number");
    } else {
        while (is_digit(peek())) {
            auto digit = static_cast<std::uint64_t>(peek() - '0');
            if (!overflow) {
                // Tests before multiplying, so nothing wraps. With 1844674407370955161 gathered, a
                // next digit 5 still fits and gives the largest 64-bit value, while 6 lowers the
                // limit to 1844674407370955160 and sets overflow. Later digits are still eaten,
                // because the double is converted from the text.
                if (significand > (UINT64_MAX - digit) / 10)
                    overflow = true;
                else
                    significand = significand * 10 + digit;
            }
            eat();
        }
    }
    bool is_float = overflow;
    if (!read_fraction_and_exponent(*this, is_float))
        return false;
    if (!is_float && as_integer(out, negative, significand))
        return true;
    out.kind = Number::Kind::floating;
    char const* first = m_data + start;
    char const* last = m_data + m_index;
    auto r = std::from_chars(first, last, out.d);
    // from_chars reports too large and too small alike and leaves out.d unset. strtod tells them
    // apart: 1e400 becomes infinite and is refused, while 1e-400 becomes zero or a tiny value and
    // is kept. The std::string copy supplies the terminating zero that strtod needs.
    if (r.ec == std::errc::result_out_of_range) {
        double d = std::strtod(std::string(first, last).c_str(), nullptr);
        if (std::isinf(d))
            return fail_here("number out of range");
        out.d = d;
    } else if (r.ec != std::errc()) {
        return fail_here("invalid number");
    }
    return true;
}

// White space is skipped first and skip_value stops at the value's last byte, so the span holds
// exactly the value. Nesting is charged during the skip, so a value too deep to be read again
// fails here; the budget is as before afterwards.
bool TextReader::capture(Span& span)
{
    peek_ws();
    span.begin = m_index;
    if (!skip_value(Budget::spent))
        return false;
    span.end = m_index;
    return true;
}

namespace {

    enum class Skipped : std::uint8_t { value, opened, failed };

    // At a peeked '[' or '{': an empty container is a value; another is opened.
    template<typename Scan>
    [[gnu::always_inline]] inline Skipped skip_open(
        TextReader& r, int c, std::vector<char>& stack, bool spend_budget, int& spent, Scan const& scan)
    {
        // Charged before the bracket is eaten, so that a refusal is placed at the bracket. A
        // refused enter is not counted in spent, since it gave its unit back.
        if (spend_budget) {
            if (!r.enter())
                return Skipped::failed;
            ++spent;
        }
        r.eat();
        stack.push_back(static_cast<char>(c));
        int n = r.peek_ws();
        if ((c == '[' && n == ']') || (c == '{' && n == '}')) {
            r.eat();
            stack.pop_back();
            if (spend_budget)
                r.leave(), --spent;
            return Skipped::value;
        }
        if (c == '{') {
            if (n != '"') {
                n == -1 ? r.fail_at_peek("EOF while parsing an object")
                        : r.fail_at_peek("key must be a string");
                return Skipped::failed;
            }
            // The first key and its colon are read here and later ones in skip_comma, so
            // skip_start meets nothing but values.
            if (!scan() || !r.colon())
                return Skipped::failed;
        }
        return Skipped::opened;
    }

    // After a comma in the container opened with `open`: another element, or another key and its colon.
    template<typename Scan>
    [[gnu::always_inline]] inline bool skip_comma(TextReader& r, char open, Scan const& scan)
    {
        int next = r.peek_ws();
        // Only a closing bracket is refused here; the end of the text or a bad byte after the
        // comma is left to skip_start, which runs next.
        if (open == '[')
            return next == ']' ? r.fail_at_peek("trailing comma") : true;
        if (next == '}')
            return r.fail_at_peek("trailing comma");
        if (next != '"')
            return next == -1 ? r.fail_at_peek("EOF while parsing a value")
                              : r.fail_at_peek("key must be a string");
        return scan() && r.colon();
    }

    // One value skipped from its first byte c, or a container opened (its first key read, for an
    // object): the container goes on the stack, and its nesting budget is spent where asked.
    template<typename Scan>
    [[gnu::always_inline]] inline Skipped skip_start(
        TextReader& r, int c, std::vector<char>& stack, bool spend_budget, int& spent, Scan const& scan)
    {
        switch (c) {
        case -1:
            r.fail_at_peek("EOF while parsing a value");
            return Skipped::failed;
        case 'n':
            r.eat();
            return r.read_ident("ull") ? Skipped::value : Skipped::failed;
        case 't':
            r.eat();
            return r.read_ident("rue") ? Skipped::value : Skipped::failed;
        case 'f':
            r.eat();
            return r.read_ident("alse") ? Skipped::value : Skipped::failed;
        case '"':
            return scan() ? Skipped::value : Skipped::failed;
        case '[':
        case '{':
            return skip_open(r, c, stack, spend_budget, spent, scan);
        default:
            if (c == '-' || is_digit(c)) {
                // The number is thrown away but fully read, so one that is out of range fails even
                // inside a skipped value.
                Number n;
                return r.read_number(n) ? Skipped::value : Skipped::failed;
            }
            r.fail_at_peek("expected value");
            return Skipped::failed;
        }
    }

    enum class After : std::uint8_t { next, done, failed };

    // After a value: the containers it closes closed, up to the next entry (its key read, in an object)
    // or the end of the outermost.
    template<typename Scan>
    [[gnu::always_inline]] inline After skip_after(
        TextReader& r, std::vector<char>& stack, bool spend_budget, int& spent, Scan const& scan)
    {
        for (;;) {
            // Tested before looking at the next byte, so after the outermost value nothing more is
            // consumed. In [[1]] the value 1 leaves two brackets on the stack, each ']' pops one,
            // and the third turn ends here.
            if (stack.empty())
                return After::done;
            char open = stack.back();
            int n = r.peek_ws();
            if (n == ',') {
                r.eat();
                return skip_comma(r, open, scan) ? After::next : After::failed;
            }
            if ((open == '[' && n == ']') || (open == '{' && n == '}')) {
                r.eat();
                stack.pop_back();
                if (spend_budget)
                    r.leave(), --spent;
                continue;
            }
            if (n == -1)
                r.fail_at_peek(open == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
            else
                r.fail_at_peek(open == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
            return After::failed;
        }
    }

} // namespace

// Validates one value without building it. Unknown keys' values are skipped this way
// and spend no nesting budget.
bool TextReader::skip_value(Budget budget)
{
    bool const spend_budget = budget == Budget::spent;
    // Holds the opening byte of each container still open. Nesting grows this vector and not the
    // call stack, which lets a skip with an untouched budget go deeper than nesting_limit.
    std::vector<char> stack;
    int spent = 0;
    auto scan = [this] { return scan_string(nullptr, nullptr); };
    for (;;) {
        Skipped start = skip_start(*this, peek_ws(), stack, spend_budget, spent, scan);
        // The container's first value comes next, so the loop goes straight back to skip_start.
        if (start == Skipped::opened)
            continue;
        After after
            = start == Skipped::failed ? After::failed : skip_after(*this, stack, spend_budget, spent, scan);
        if (after == After::done)
            return true;
        if (after == After::failed) {
            // Containers still open at the failure never reached their leave, so their units are
            // returned together and m_depth is again what it was on entry.
            if (spend_budget)
                m_depth += spent;
            return false;
        }
    }
}

namespace {

    // At a peeked '[': the array's elements, each a value read whole.
    bool read_array_value(TextReader& r, Value& out)
    {
        if (!r.enter())
            return false;
        r.eat();
        auto& array = out.emplace_array();
        bool first = true;
        int more;
        while ((more = r.next_element(first)) == 1) {
            // A failed element leaves more at 1, so closed becomes false without end_array being
            // tried. The leave below runs on that path too, to match the enter above.
            Value element;
            if (!r.read_value(element))
                break;
            array.push_back(std::move(element));
        }
        bool closed = more == 0 && r.end_array();
        r.leave();
        return closed;
    }

    // At a peeked '{': the object's members, a later one of a key in place of the first.
    bool read_object_value(TextReader& r, Value& out)
    {
        if (!r.enter())
            return false;
        r.eat();
        auto& object = out.emplace_object();
        bool first = true;
        std::string_view key;
        std::string scratch;
        int more;
        while ((more = r.next_key(first, key, scratch)) == 1) {
            std::string owned(key);
            Value element;
            if (!r.colon() || !r.read_value(element)) {
                more = -1;
                break;
            }
            // Looked up first because emplace does not replace an existing key.
            // {"a":1,"b":2,"a":3} ends as a = 3, then b = 2: the last value in the first one's
            // place.
            if (auto it = object.find(owned); it != object.end())
                it->value() = std::move(element);
            else
                object.emplace(owned, std::move(element));
        }
        bool closed = more == 0 && r.end_object();
        r.leave();
        return closed;
    }

    // Assigned in place: a value made aside and moved in costs a swap and a destruction more.
    void assign_number(Value& out, Number const& n)
    {
        switch (n.kind) {
        case Number::Kind::unsigned_:
            out = n.u;
            break;
        case Number::Kind::signed_:
            out = n.i;
            break;
        case Number::Kind::floating:
            out = n.d;
            break;
        }
    }

} // namespace

// Dispatches on the first byte. Arrays and objects recurse through the helpers above, with enter
// bounding the depth. On failure out may hold a partly filled container.
bool TextReader::read_value(Value& out)
{
    int c = peek_ws();
    switch (c) {
    case -1:
        return fail_at_peek("EOF while parsing a value");
    case 'n':
        eat();
        if (!read_ident("ull"))
            return false;
        out = nullptr;
        return true;
    case 't':
        eat();
        if (!read_ident("rue"))
            return false;
        out = true;
        return true;
    case 'f':
        eat();
        if (!read_ident("alse"))
            return false;
        out = false;
        return true;
    case '"': {
        std::string_view s;
        std::string scratch;
        if (!read_string(s, scratch))
            return false;
        out = boost::json::string(s);
        return true;
    }
    case '[':
        return read_array_value(*this, out);
    case '{':
        return read_object_value(*this, out);
    default:
        if (c == '-' || is_digit(c)) {
            Number n;
            if (!read_number(n))
                return false;
            // The kind of the number carries over to the value: 5 is stored as unsigned, -5 as
            // signed and 5.0 as a double.
            assign_number(out, n);
            return true;
        }
        return fail_at_peek("expected value");
    }
}

// Always returns false. A malformed scalar is reported as the syntax error it is, ahead of the
// type mismatch. Scalars are eaten, so the failure lies after them; for '[' and '{' nothing is
// eaten and it lies before the bracket.
bool TextReader::invalid_type(std::string_view expected)
{
    int c = peek_ws();
    std::string found;
    switch (c) {
    case -1:
        return fail_at_peek("EOF while parsing a value");
    case 'n':
        eat();
        if (!read_ident("ull"))
            return false;
        found = "null";
        break;
    case 't':
        eat();
        if (!read_ident("rue"))
            return false;
        found = "boolean `true`";
        break;
    case 'f':
        eat();
        if (!read_ident("alse"))
            return false;
        found = "boolean `false`";
        break;
    case '"': {
        std::string s;
        if (!read_string(s))
            return false;
        found = found_string(s);
        break;
    }
    case '[':
        found = "sequence";
        break;
    case '{':
        found = "map";
        break;
    default:
        if (c == '-' || is_digit(c)) {
            Number n;
            if (!read_number(n))
                return false;
            found = n.found();
            break;
        }
        return fail_at_peek("expected value");
    }
    // Qualified because the plain name would find this member function instead of the message
    // builder in the namespace.
    return fail_here(json::invalid_type(found, expected));
}

// Start with first set to true and read the colon and value between calls. The call clears first
// when it meets the first entry; from then on a comma is required. In {, the comma is not taken as
// a separator but reported as a key that is not a string.
int TextReader::next_key(bool& first, std::string_view& key, std::string& scratch)
{
    int c = peek_ws();
    if (c == '}')
        return 0;
    if (c == ',' && !first) {
        eat();
        c = peek_ws();
    } else if (c == -1) {
        return fail_at_peek("EOF while parsing an object"), -1;
    } else if (first) {
        first = false;
    } else {
        return fail_at_peek("expected `,` or `}`"), -1;
    }
    if (c == '"')
        return read_string(key, scratch) ? 1 : -1;
    if (c == '}')
        return fail_at_peek("trailing comma"), -1;
    if (c == -1)
        return fail_at_peek("EOF while parsing a value"), -1;
    return fail_at_peek("key must be a string"), -1;
}

bool TextReader::colon()
{
    int c = peek_ws();
    if (c == ':') {
        eat();
        return true;
    }
    return fail_at_peek(c == -1 ? "EOF while parsing an object" : "expected `:`");
}

// Follows the same protocol as next_key but does not check that a value starts here: for [, it
// returns 1 and the value reader reports the comma.
int TextReader::next_element(bool& first)
{
    int c = peek_ws();
    if (c == ']')
        return 0;
    if (c == ',' && !first) {
        eat();
        c = peek_ws();
    } else if (c == -1) {
        return fail_at_peek("EOF while parsing a list"), -1;
    } else if (first) {
        first = false;
    } else {
        return fail_at_peek("expected `,` or `]`"), -1;
    }
    if (c == ']')
        return fail_at_peek("trailing comma"), -1;
    if (c == -1)
        return fail_at_peek("EOF while parsing a value"), -1;
    return 1;
}

// After next_key returned 0 this just eats the brace. The other branches serve a caller that stops
// before the closing brace.
bool TextReader::end_object()
{
    int c = peek_ws();
    if (c == '}') {
        eat();
        return true;
    }
    if (c == ',')
        return fail_at_peek("trailing comma");
    if (c == -1)
        return fail_at_peek("EOF while parsing an object");
    return fail_at_peek("trailing characters");
}

bool TextReader::end_array()
{
    int c = peek_ws();
    if (c == ']') {
        eat();
        return true;
    }
    if (c == ',') {
        // The comma has to be eaten to see what follows it: in [1,] that is the bracket, a
        // trailing comma, while in [1,2] it is a further element the caller did not read.
        eat();
        return peek_ws() == ']' ? fail_at_peek("trailing comma") : fail_at_peek("trailing characters");
    }
    if (c == -1)
        return fail_at_peek("EOF while parsing a list");
    return fail_at_peek("trailing characters");
}

// The end meant is m_end, so a reader made by sub checks the end of its span and not of the whole
// text.
bool TextReader::end_of_text()
{
    if (peek_ws() != -1)
        return fail_at_peek("trailing characters");
    return true;
}

}
