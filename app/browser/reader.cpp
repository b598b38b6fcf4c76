/*
 * Turns HTML into a page of text blocks in a single forward pass, without building a tree. The
 * scan in read_html hands plain runs to Reader::text and tags to Reader::tag, while markup and raw
 * elements are stepped over. Text gathers in spans, a new one starting where the link changes, and
 * flush closes them into a block. Each flush also sets the kind and level of the block that
 * follows, so a tag handler must flush before it changes other state. Broken input yields literal
 * text or a skip to the end, not an error.
 */
#include <app/browser/reader.hpp>
#include <app/core/url.hpp>

#include <base/text.hpp>

#include <array>
#include <utility>

namespace browser {

namespace {

    using namespace std::string_view_literals;

    // Names are matched exactly, including case. The declared size must equal the number of
    // entries: a spare slot would hold an empty name, which "&;" would then match.
    constexpr std::array<std::pair<std::string_view, char32_t>, 23> named { {
        { "lt", U'<' },
        { "gt", U'>' },
        { "amp", U'&' },
        { "quot", U'"' },
        { "apos", U'\'' },
        { "nbsp", 0xA0 },
        { "copy", 0xA9 },
        { "reg", 0xAE },
        { "trade", 0x2122 },
        { "times", 0xD7 },
        { "middot", 0xB7 },
        { "bull", 0x2022 },
        { "hellip", 0x2026 },
        { "mdash", 0x2014 },
        { "ndash", 0x2013 },
        { "laquo", 0xAB },
        { "raquo", 0xBB },
        { "lsquo", 0x2018 },
        { "rsquo", 0x2019 },
        { "ldquo", 0x201C },
        { "rdquo", 0x201D },
        { "larr", 0x2190 },
        { "rarr", 0x2192 },
    } };

    // Elements whose content is never read.
    constexpr std::array<std::string_view, 11> raw { "svg", "script", "iframe", "object", "canvas", "select",
        "style", "title", "noscript", "template", "textarea" };
    // Elements that end a block, opening or closing.
    constexpr std::array<std::string_view, 28> breaking { "p", "div", "section", "article", "header",
        "footer", "main", "nav", "aside", "blockquote", "table", "tr", "ul", "ol", "dl", "dt", "dd", "form",
        "figure", "figcaption", "br", "hr", "body", "html", "button", "label", "details", "summary" };

    bool letter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    bool digit(char c)
    {
        return c >= '0' && c <= '9';
    }
    bool blank(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    }

    // Gives none for anything that isn't a complete, valid number, and the caller then keeps the
    // reference as literal text. For example "x41" is 4 * 16 + 1 = 65, "A".
    std::optional<char32_t> numeric(std::string_view run)
    {
        // run without the "#"
        int base = 10;
        if (!run.empty() && (run[0] == 'x' || run[0] == 'X')) {
            base = 16;
            run.remove_prefix(1);
        }
        if (run.empty())
            return std::nullopt;
        std::uint64_t v = 0;
        for (char c : run) {
            int d = digit(c)                         ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (d < 0)
                return std::nullopt;
            v = v * std::uint64_t(base) + std::uint64_t(d);
            // Stopping here at 32 bits keeps the next multiplication within 64 bits, however many
            // digits follow.
            if (v > 0xFFFFFFFFull)
                return std::nullopt;
        }
        // Surrogates and values past the end of Unicode are not characters and can't be encoded as
        // UTF-8.
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return std::nullopt;
        return char32_t(v);
    }

    // Joins words with single spaces. A gap is written only once a later character arrives, so
    // leading and trailing white space vanish without a separate trim.
    std::string collapse(std::string_view text)
    {
        std::string out;
        bool gap = false;
        for (std::size_t i = 0; i < text.size();) {
            int len = base::text::sequence_at(text, i);
            // A negative length marks a malformed sequence; its size is still the number of bytes
            // to step over. Here those bytes are copied unchanged.
            std::size_t n = std::size_t(len < 0 ? -len : len);
            bool ws = len > 0 && base::text::is_white_space(base::text::decode_at(text, i, len));
            if (ws)
                gap = true;
            else {
                if (gap && !out.empty())
                    out += ' ';
                gap = false;
                out.append(text.substr(i, n));
            }
            i += n;
        }
        return out;
    }

    void trim_end(std::string& s)
    {
        while (!s.empty()) {
            // Step back over one UTF-8 character.
            std::size_t at = s.size() - 1;
            // Continuation bytes have the form 10xxxxxx, so this walks back to the lead byte.
            // Testing the last byte alone would miss white space that takes several bytes.
            while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
                --at;
            int len = base::text::sequence_at(s, at);
            if (len <= 0 || !base::text::is_white_space(base::text::decode_at(s, at, len)))
                return;
            s.erase(at);
        }
    }

    // Ignores case only because the caller passes text that is already lower case; `what` must be
    // lower case too.
    std::size_t find_ci(std::string const& lower, std::string_view what, std::size_t from)
    {
        return lower.find(what, from);
    }

}

// Makes one pass and never rereads its output, so "&amp;lt;" becomes "&lt;" and not "<".
std::string decode_entities(std::string_view text)
{
    if (text.find('&') == std::string_view::npos)
        return std::string(text);
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && (text[j] == '#' || digit(text[j]) || letter(text[j])))
            ++j;
        std::optional<char32_t> ch;
        // Only a reference closed by ";" is decoded; "a&b=1" in a link's query stays as it is.
        if (j < text.size() && text[j] == ';') {
            auto run = text.substr(i + 1, j - i - 1);
            if (!run.empty() && run[0] == '#')
                ch = numeric(run.substr(1));
            else
                for (auto const& [name, c] : named)
                    if (name == run)
                        ch = c;
        }
        if (ch) {
            base::text::append_utf8(out, *ch);
            // Resumes after the ";". When nothing was decoded, only the "&" is copied and the scan
            // goes on with the character after it.
            i = j + 1;
        } else
            out += text[i++];
    }
    return out;
}

// Gives an absolute address without its fragment, or none when the link is empty, points within
// the page, has a scheme other than http or https, or the base has no "://".
std::optional<std::string> resolve_link(std::string_view base, std::string_view href_in)
{
    auto href = base::text::trim(href_in);
    href = href.substr(0, href.find('#'));
    if (href.empty() || base::text::trim(href_in).starts_with('#'))
        return std::nullopt;
    if (auto s = scheme(href)) {
        auto lower = base::text::ascii_lower(*s);
        if (lower == "http" || lower == "https")
            return std::string(href);
        return std::nullopt;
    }
    auto sep = base.find("://");
    if (sep == std::string_view::npos)
        return std::nullopt;
    auto sch = base.substr(0, sep);
    auto rest = base.substr(sep + 3);
    auto host_end = rest.find_first_of("/?#");
    auto host = rest.substr(0, host_end);
    std::string_view path = host_end == std::string_view::npos ? std::string_view() : rest.substr(host_end);
    path = path.substr(0, path.find_first_of("?#"));
    // With the path at least "/", the search for its last slash below always succeeds.
    if (path.empty())
        path = "/";
    std::string origin = std::string(sch) + "://" + std::string(host);
    // Must be tested before the single slash, which would otherwise take the host for part of a
    // path.
    if (href.starts_with("//"))
        return std::string(sch) + "://" + std::string(href.substr(2));
    // A bare query replaces the base's query but keeps its whole path: on "/a/b?x", "?y" gives
    // "/a/b?y".
    if (href.starts_with('?'))
        return origin + std::string(path) + std::string(href);
    if (href.starts_with('/'))
        return origin + remove_dots(href);
    // Keeps the base path up to and including its last slash: from "/a/b", "c" gives "/a/c" before
    // dots are removed.
    auto dir = path.substr(0, path.rfind('/') + 1);
    return origin + remove_dots(std::string(dir) + std::string(href));
}

void Reader::push(char32_t c)
{
    // Comparing the link here lets tag change m_link without touching the spans; the next
    // character opens a new one.
    if (m_spans.empty() || m_spans.back().link != m_link)
        m_spans.push_back(Span { {}, m_link });
    base::text::append_utf8(m_spans.back().text, c);
}

void Reader::text(std::string_view raw_text)
{
    auto text = decode_entities(raw_text);
    for (std::size_t i = 0; i < text.size();) {
        int len = base::text::sequence_at(text, i);
        std::size_t n = std::size_t(len < 0 ? -len : len);
        // A malformed sequence becomes one replacement character, so spans hold only what
        // append_utf8 wrote.
        char32_t c = len < 0 ? 0xFFFD : base::text::decode_at(text, i, len);
        i += n;
        if (m_in_pre) {
            push(c);
            continue;
        }
        // White space shrinks to one space and is dropped at the start of a block. m_last_space
        // outlives the call, so "a <b> b" gets a single space although it arrives as two runs.
        if (base::text::is_white_space(c)) {
            bool has_text = false;
            for (auto const& s : m_spans)
                has_text = has_text || !s.text.empty();
            if (m_last_space || !has_text)
                continue;
            push(U' ');
            m_last_space = true;
            continue;
        }
        push(c);
        m_last_space = false;
    }
}

// Closes the current block under the kind and level set by the previous flush; `next` and `level`
// apply to the text still to come. They take effect even if there was nothing to store.
void Reader::flush(Kind next, std::uint8_t level)
{
    auto spans = std::move(m_spans);
    m_spans.clear();
    if (m_in_pre) {
        // Empty spans go first so that front() is the first real text, whose leading newline, the
        // one right after the tag, is not content.
        std::erase_if(spans, [](Span const& s) { return s.text.empty(); });
        if (!spans.empty() && spans.front().text.starts_with('\n'))
            spans.front().text.erase(0, 1);
        if (!spans.empty())
            trim_end(spans.back().text);
    } else {
        // Trimming comes before the removal here, since a last span that held only a space becomes
        // empty and must go too.
        if (!spans.empty())
            trim_end(spans.back().text);
        std::erase_if(spans, [](Span const& s) { return s.text.empty(); });
    }
    // Past the limit blocks are discarded, but the scan continues and the state stays consistent.
    if (!spans.empty() && m_blocks.size() < max_blocks)
        m_blocks.push_back(Block { std::move(spans), m_kind, m_level });
    m_kind = next;
    m_level = level;
    m_last_space = false;
}

// Expects a lower-case name. Names not handled here have no effect, so their text flows into the
// current block.
void Reader::tag(std::string_view name, bool closing, std::optional<std::string> href)
{
    if (name == "pre") {
        if (!closing) {
            // The text before the element is flushed under the normal rules, so m_in_pre is set
            // only afterwards.
            flush(Kind::preformatted, 0);
            m_in_pre = true;
        } else {
            // Flushed while m_in_pre is still true, so that the preformatted trimming applies to
            // this block.
            flush(Kind::paragraph, 0);
            m_in_pre = false;
        }
        return;
    }
    if (name == "li") {
        flush(closing ? Kind::paragraph : Kind::list_item, 0);
        return;
    }
    // The digit test keeps "hr" out; "h2" gives level 2.
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        if (closing)
            flush(Kind::paragraph, 0);
        else
            flush(Kind::heading, std::uint8_t(name[1] - '0'));
        return;
    }
    if (name == "br") {
        if (m_in_pre)
            push(U'\n');
        else
            flush(Kind::paragraph, 0);
        return;
    }
    if (name == "td" || name == "th") {
        // Keeps neighbouring cells of a row apart; before the first cell the space is dropped, as
        // the block has no text yet.
        if (!closing)
            text(" ");
        return;
    }
    if (name == "a") {
        if (closing)
            m_link.reset();
        else
            m_link = href ? resolve_link(m_base, *href) : std::nullopt;
        return;
    }
    for (auto b : breaking)
        if (b == name) {
            flush(Kind::paragraph, 0);
            return;
        }
}

namespace {

    // Past a comment, a declaration or a processing instruction that starts at `lt`; none for a
    // tag.
    std::optional<std::size_t> past_markup(std::string_view html, std::size_t lt)
    {
        // Tested before "<!", because a comment may contain ">" and ends only at "-->". Left open,
        // it swallows the rest of the page.
        if (html.substr(lt).starts_with("<!--")) {
            auto end = html.find("-->", lt + 4);
            return end == std::string_view::npos ? html.size() : end + 3;
        }
        if (html.substr(lt).starts_with("<!") || html.substr(lt).starts_with("<?")) {
            auto end = html.find('>', lt + 2);
            return end == std::string_view::npos ? html.size() : end + 1;
        }
        return std::nullopt;
    }

    // A tag's attributes from `p` up to its ">", where `p` is left; the href among them, decoded.
    std::optional<std::string> tag_attributes(std::string_view html, std::size_t& p)
    {
        std::optional<std::string> href;
        while (p < html.size() && html[p] != '>') {
            if (blank(html[p]) || html[p] == '/') {
                ++p;
                continue;
            }
            std::size_t an = p;
            while (p < html.size() && !(blank(html[p]) && html[p] != '\f') && html[p] != '/' && html[p] != '='
                && html[p] != '>')
                ++p;
            std::string_view attr = html.substr(an, p - an);
            // Looks ahead with q for "=" after blanks; p moves only if one is found, so an
            // attribute without a value doesn't consume what follows.
            std::size_t q = p;
            while (q < html.size() && blank(html[q]))
                ++q;
            std::optional<std::string_view> value;
            if (q < html.size() && html[q] == '=') {
                ++q;
                while (q < html.size() && blank(html[q]))
                    ++q;
                if (q < html.size() && (html[q] == '"' || html[q] == '\'')) {
                    char quote = html[q];
                    // A quoted value may contain ">" without ending the tag. Without a closing
                    // quote it runs to the end of the input.
                    auto end = html.find(quote, q + 1);
                    value = html.substr(
                        q + 1, end == std::string_view::npos ? std::string_view::npos : end - q - 1);
                    q = end == std::string_view::npos ? html.size() : end + 1;
                } else {
                    std::size_t v = q;
                    // A slash doesn't end an unquoted value, so href=/a/b is read whole.
                    while (q < html.size() && !blank(html[q]) && html[q] != '>')
                        ++q;
                    value = html.substr(v, q - v);
                }
                p = q;
            }
            if (value && base::text::ascii_lower(attr) == "href")
                href = decode_entities(*value);
        }
        return href;
    }

    // Past an element read raw, whose tag ends at `tag_end`; the first title's text becomes the
    // page's.
    std::size_t past_raw(std::string_view html, std::string const& lower, std::string const& name,
        std::size_t tag_end, Page& page, bool& titled)
    {
        // Offsets found in `lower` are used on `html`, so the two must have the same length. For
        // "<title>A</title>" the tag ends at 7, the closing tag is found at 8 and the result is
        // 16.
        auto close = find_ci(lower, "</" + name, tag_end);
        std::size_t end = close == std::string::npos ? html.size() : html.find('>', close);
        if (end == std::string_view::npos)
            end = html.size();
        else if (close != std::string::npos)
            ++end;
        if (name == "title" && !titled) {
            // Set even if the title turns out empty, so a later one doesn't replace it.
            titled = true;
            auto inner = html.substr(tag_end, (close == std::string::npos ? html.size() : close) - tag_end);
            page.title = collapse(decode_entities(inner));
        }
        return end;
    }

}

Page read_html(std::string url, std::string_view html)
{
    // Copies the address first, since the next line moves it into the reader, which resolves links
    // against it.
    Page page { url, "", {} };
    Reader reader(std::move(url));
    std::string lower = base::text::ascii_lower(html);
    bool titled = false;
    std::size_t at = 0;
    while (at < html.size()) {
        auto lt = html.find('<', at);
        if (lt == std::string_view::npos) {
            reader.text(html.substr(at));
            break;
        }
        reader.text(html.substr(at, lt - at));
        if (auto past = past_markup(html, lt)) {
            at = *past;
            continue;
        }
        bool closing = lt + 1 < html.size() && html[lt + 1] == '/';
        std::size_t name_at = lt + (closing ? 2 : 1);
        std::size_t p = name_at;
        while (p < html.size() && (letter(html[p]) || digit(html[p]) || html[p] == '-'))
            ++p;
        // A "<" with no name after it, as in "a < b", is text; the scan resumes right behind it.
        if (p == name_at || !letter(html[name_at])) {
            reader.text("<");
            at = lt + 1;
            continue;
        }
        // Taken from the lowered copy, because tag and the raw list compare with lower-case names.
        std::string name = lower.substr(name_at, p - name_at);
        // Needed for closing tags too, as it moves p to the ">" that ends the tag.
        auto href = tag_attributes(html, p);
        std::size_t tag_end = p < html.size() ? p + 1 : html.size();
        if (closing) {
            reader.tag(name, true, std::nullopt);
            at = tag_end;
            continue;
        }
        bool is_raw = false;
        for (auto r : raw)
            is_raw = is_raw || r == name;
        if (is_raw) {
            at = past_raw(html, lower, name, tag_end, page, titled);
            continue;
        }
        reader.tag(name, false, std::move(href));
        at = tag_end;
    }
    // Stores text that no tag closed; it must run before the blocks are taken.
    reader.flush(Kind::paragraph, 0);
    page.blocks = reader.take();
    return page;
}

}
