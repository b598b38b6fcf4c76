/*
 * Turns start, end and text events into a tree of blocks. Inline events gather styled spans in one
 * pending list, and the end of a paragraph, heading or cell takes that list and empties it.
 * Containers are frames on a stack: an end event pops its frame and hands the finished block to
 * the nearest frame below that holds blocks. Ends must therefore come in the reverse order of
 * their starts. Code text is gathered apart from the spans and highlighted when its block closes.
 */
#include <app/markdown/builder.hpp>

#include <algorithm>

namespace markdown {

namespace {

    bool is_separator(char c)
    {
        return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
    }

    bool is_opening(char c)
    {
        return c == '"' || c == '\'' || c == '(' || c == '<' || c == '[' || c == '`' || c == '{';
    }

    bool is_closing(char c)
    {
        switch (c) {
        case '!':
        case '"':
        case '\'':
        case ')':
        case ',':
        case '.':
        case ':':
        case ';':
        case '>':
        case '?':
        case ']':
        case '`':
        case '}':
            return true;
        default:
            return false;
        }
    }

    // A word's link candidate: [start, end) of the text, wrapping punctuation taken off.
    std::pair<std::size_t, std::size_t> trim_word(std::string_view text, std::size_t start, std::size_t end)
    {
        while (start < end && is_opening(text[start]))
            ++start;
        while (end > start && is_closing(text[end - 1])) {
            if (text[end - 1] == ')') {
                // Looks at the word without its last parenthesis: for "a_(b)" that is "a_(b", one
                // opened and none closed, so the parenthesis stays. For "a/b.rs)" the counts are
                // equal and it is cut.
                auto before = text.substr(start, end - 1 - start);
                // A URL's own parentheses, as in a_(b), stay with it.
                if (std::count(before.begin(), before.end(), '(')
                    > std::count(before.begin(), before.end(), ')'))
                    break;
            }
            --end;
        }
        return { start, end };
    }

}

Builder::Builder()
{
    m_stack.push_back({ Frame::Document {} });
}

Span Builder::styled(std::string text, std::optional<Target> target) const
{
    Span s;
    s.text = std::move(text);
    s.target = std::move(target);
    s.bold = m_strong > 0;
    s.italic = m_emphasis > 0;
    return s;
}

void Builder::push_span(Span span)
{
    // A span arriving while idle, as in a list item without a paragraph event, marks the text
    // implicit so that flush_implicit later wraps it. Inside an explicit paragraph or cell the
    // state stays, and the matching end takes the spans.
    m_pending.push_back(std::move(span));
    if (m_state == ParagraphState::Idle)
        m_state = ParagraphState::Implicit;
}

void Builder::add_block(Block block)
{
    // List and table frames are skipped, since they hold items and rows rather than blocks. With
    // no frame left on the stack the block is dropped.
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        if (auto* d = std::get_if<Frame::Document>(&it->kind))
            return d->blocks.push_back(std::move(block));
        if (auto* q = std::get_if<Frame::Quote>(&it->kind))
            return q->blocks.push_back(std::move(block));
        if (auto* i = std::get_if<Frame::Item>(&it->kind))
            return i->blocks.push_back(std::move(block));
    }
}

std::optional<Frame> Builder::pop()
{
    if (m_stack.empty())
        return std::nullopt;
    Frame f = std::move(m_stack.back());
    m_stack.pop_back();
    return f;
}

bool Builder::nest()
{
    // Items and tables do not count, so a list and its item are one level. Of twenty nested
    // quotes, sixteen get frames and four are only counted.
    auto open = std::count_if(m_stack.begin(), m_stack.end(), [](Frame const& f) {
        return std::holds_alternative<Frame::Quote>(f.kind) || std::holds_alternative<Frame::List>(f.kind);
    });
    if (m_refused == 0 && std::size_t(open) < max_nesting)
        return true;
    ++m_refused;
    return false;
}

bool Builder::unnest()
{
    // Containers close innermost first, so the refused ones end before any that has a frame.
    // Counting down here keeps their ends from popping a frame that belongs to an outer container.
    if (m_refused == 0)
        return false;
    --m_refused;
    return true;
}

void Builder::flush_implicit()
{
    if (m_state != ParagraphState::Implicit)
        return;
    m_state = ParagraphState::Idle;
    add_block({ Block::Paragraph { std::exchange(m_pending, {}) } });
}

void Builder::end_inline()
{
    m_strong = 0;
    m_emphasis = 0;
    m_link.reset();
}

void Builder::start_paragraph()
{
    // Must run before the state changes, or text gathered earlier would become part of the new
    // paragraph.
    flush_implicit();
    end_inline();
    m_state = ParagraphState::Explicit;
}

void Builder::end_paragraph()
{
    end_inline();
    m_state = ParagraphState::Idle;
    add_block({ Block::Paragraph { std::exchange(m_pending, {}) } });
}

void Builder::start_heading()
{
    start_paragraph();
}

void Builder::end_heading(std::uint8_t level)
{
    end_inline();
    m_state = ParagraphState::Idle;
    add_block({ Block::Heading { std::exchange(m_pending, {}), level } });
}

void Builder::start_quote()
{
    flush_implicit();
    if (nest())
        m_stack.push_back({ Frame::Quote {} });
}

void Builder::end_quote()
{
    // Flushed while the quote's frame is still on the stack, so loose text lands inside the quote
    // and not after it.
    flush_implicit();
    if (unnest())
        return;
    if (auto f = pop())
        if (auto* q = std::get_if<Frame::Quote>(&f->kind))
            add_block({ Block::Quote { std::move(q->blocks) } });
}

void Builder::start_code(std::string lang)
{
    flush_implicit();
    m_code = OpenCode { std::move(lang), {} };
}

void Builder::code_text(std::string_view text)
{
    if (m_code)
        m_code->text += text;
}

void Builder::end_code()
{
    if (!m_code)
        return;
    auto code = std::move(*m_code);
    m_code.reset();
    // One line feed goes, so blank lines that end the code are kept but for that one.
    if (code.text.ends_with('\n'))
        code.text.pop_back();
    // Has to come before the next statement, which moves the language and text away.
    auto tokens = highlight::highlight(code.lang, code.text);
    add_block({ Block::Code { std::move(code.lang), std::move(code.text), std::move(tokens) } });
}

void Builder::start_list(std::optional<std::uint64_t> start)
{
    flush_implicit();
    if (nest())
        m_stack.push_back({ Frame::List { start, {} } });
}

void Builder::end_list()
{
    flush_implicit();
    if (unnest())
        return;
    // The popped frame is discarded when it is not a list, along with the blocks it held.
    if (auto f = pop())
        if (auto* l = std::get_if<Frame::List>(&f->kind))
            add_block({ Block::List { l->start, std::move(l->items) } });
}

void Builder::start_item()
{
    // An item of a refused list is refused with it.
    if (m_refused > 0)
        ++m_refused;
    else
        m_stack.push_back({ Frame::Item {} });
}

void Builder::end_item()
{
    flush_implicit();
    // For a refused list with one item the count goes 1, 2 at the item's start, then 1 here and 0
    // at the list's end.
    if (unnest())
        return;
    auto f = pop();
    if (!f || m_stack.empty())
        return;
    auto* item = std::get_if<Frame::Item>(&f->kind);
    auto* list = std::get_if<Frame::List>(&m_stack.back().kind);
    if (item && list)
        list->items.push_back(std::move(item->blocks));
}

void Builder::start_table()
{
    flush_implicit();
    m_stack.push_back({ Frame::Table {} });
}

void Builder::start_cell()
{
    end_inline();
    m_state = ParagraphState::Explicit;
}

void Builder::end_cell()
{
    end_inline();
    m_state = ParagraphState::Idle;
    // Taken even when no table is open, so that the spans cannot leak into the next paragraph.
    auto spans = std::exchange(m_pending, {});
    if (!m_stack.empty())
        if (auto* t = std::get_if<Frame::Table>(&m_stack.back().kind))
            t->row.push_back(std::move(spans));
}

void Builder::end_row()
{
    if (!m_stack.empty())
        if (auto* t = std::get_if<Frame::Table>(&m_stack.back().kind))
            t->rows.push_back(std::exchange(t->row, {}));
}

void Builder::end_table()
{
    if (auto f = pop())
        if (auto* t = std::get_if<Frame::Table>(&f->kind))
            add_block({ Block::Table { std::move(t->rows) } });
}

void Builder::emphasis(bool open)
{
    // A count rather than a flag, so closing an inner emphasis leaves the outer one on. A stray
    // end is ignored, as the unsigned count would wrap below zero.
    if (open)
        ++m_emphasis;
    else if (m_emphasis > 0)
        --m_emphasis;
}

void Builder::strong(bool open)
{
    if (open)
        ++m_strong;
    else if (m_strong > 0)
        --m_strong;
}

void Builder::start_link(std::string_view destination)
{
    auto trimmed = destination;
    while (!trimmed.empty() && is_separator(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && is_separator(trimmed.back()))
        trimmed.remove_suffix(1);
    m_link = target_of(trimmed, true);
    if (!m_link)
        m_link = Target { Target::Url { std::string(destination) } };
}

void Builder::end_link()
{
    m_link.reset();
}

void Builder::inline_code(std::string_view code)
{
    // An enclosing link wins over whatever the code itself names. Trimming serves only the lookup;
    // the span keeps its spaces.
    std::optional<Target> target = m_link;
    if (!m_link) {
        auto trimmed = code;
        while (!trimmed.empty() && is_separator(trimmed.front()))
            trimmed.remove_prefix(1);
        while (!trimmed.empty() && is_separator(trimmed.back()))
            trimmed.remove_suffix(1);
        target = target_of(trimmed, true);
    }
    auto span = styled(std::string(code), std::move(target));
    span.code = true;
    push_span(std::move(span));
}

void Builder::hard_break()
{
    push_span(styled("\n", m_link));
}

void Builder::rule()
{
    flush_implicit();
    add_block({ Block::Rule {} });
}

void Builder::text(std::string_view text)
{
    if (text.empty())
        return;
    // Inside a link the text stays one span, and paths within it do not override the link's
    // target.
    if (m_link)
        return push_span(styled(std::string(text), m_link));
    std::size_t plain = 0; // where the stretch not yet emitted begins
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i]))
            ++i;
        std::size_t word = i;
        while (i < text.size() && !is_separator(text[i]))
            ++i;
        if (word == i)
            break;
        auto [a, z] = trim_word(text, word, i);
        if (a == z)
            continue;
        // In prose a bare "main.rs" is no link, while "main.rs:3" is.
        auto target = target_of(text.substr(a, z - a), false);
        // The start of the plain stretch does not move, so words without a target go out together
        // in one span.
        if (!target)
            continue;
        if (a > plain)
            push_span(styled(std::string(text.substr(plain, a - plain)), std::nullopt));
        push_span(styled(std::string(text.substr(a, z - a)), std::move(target)));
        plain = z;
    }
    if (plain < text.size())
        push_span(styled(std::string(text.substr(plain)), std::nullopt));
}

Blocks Builder::finish()
{
    flush_implicit();
    // Expects every container to be closed: blocks are returned only when the document frame is on
    // top. It is popped here, so the builder cannot be used for a second document.
    auto f = pop();
    if (f)
        if (auto* d = std::get_if<Frame::Document>(&f->kind))
            return std::move(d->blocks);
    return {};
}

}
