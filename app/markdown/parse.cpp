// The parser behind markdown::parse: md4c with tables as its only extension, its enter and leave
// callbacks turned into the builder's events.

#include <app/markdown/blocks.hpp>
#include <app/markdown/builder.hpp>
#include <app/markdown/entities.hpp>
#include <app/markdown/testing.hpp>

#include <base/text.hpp>

#include <glib.h>
#include <md4c.h>

#if QVX_MD4C_CALLS
#include <base/late_library.hpp>

extern "C" [[gnu::visibility("hidden")]] base::LateLibrary qvx_md4c_library;
#endif

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <span>

namespace markdown {

namespace {

    constexpr std::string_view replacement = "\xEF\xBF\xBD";

    std::string attribute_text(MD_ATTRIBUTE const& a)
    {
        std::string out;
        if (!a.text)
            return out;
        for (std::size_t i = 0; a.substr_offsets[i] < a.size; ++i) {
            std::string_view piece(
                a.text + a.substr_offsets[i], a.substr_offsets[i + 1] - a.substr_offsets[i]);
            switch (a.substr_types[i]) {
            case MD_TEXT_ENTITY:
                out += decode_entity(piece);
                break;
            case MD_TEXT_NULLCHAR:
                out += replacement;
                break;
            default:
                out += piece;
            }
        }
        return out;
    }

    // The first word of a fence's info string, lower-cased the Unicode way.
    std::string lang_of(MD_BLOCK_CODE_DETAIL const& d)
    {
        if (d.fence_char == 0)
            return {};
        auto info = base::text::lossy_utf8(attribute_text(d.info));
        auto end = info.find_first_of(" \t\n\r\f\v");
        info = info.substr(0, end);
        if (info.empty())
            return {};
        std::unique_ptr<gchar, decltype(&g_free)> lower(
            g_utf8_strdown(info.data(), gssize(info.size())), &g_free);
        return lower ? std::string(lower.get()) : info;
    }

    // One inline event of a paragraph, heading or cell, held until the block ends: md4c 0.4.8 can
    // pair a "*" or "_" with one inside a link's destination, then enters the emphasis and never
    // leaves it, the delimiter lost. Matched up at the block's end, such an opener is shown as the
    // text it was.
    struct Inline {
        enum class Kind : std::uint8_t { Text, Emphasis, Strong, Link, Code, Break };
        Kind kind = Kind::Text;
        bool open = false;
        std::string text; // the text, the link's destination, the code
        char const* end = nullptr; // Text: where it ended in the source, when its end was written so
    };

    // The delimiter an opener left unclosed stood for: counted from the text before it over the
    // delimiters between, or else the one the link after it swallowed; "*" when neither tells.
    std::string delimiter(std::string_view source, std::span<Inline const> events, std::size_t at)
    {
        bool strong = events[at].kind == Inline::Kind::Strong;
        std::size_t skip = 0;
        for (std::size_t i = at; i-- > 0;) {
            auto const& e = events[i];
            if (e.kind == Inline::Kind::Text && e.end) {
                std::size_t offset = std::size_t(e.end - source.data()) + skip;
                char c = offset < source.size() ? source[offset] : 0;
                if (c == '*' || c == '_')
                    return std::string(strong ? 2 : 1, c);
                break;
            }
            if (e.kind != Inline::Kind::Emphasis && e.kind != Inline::Kind::Strong)
                break;
            skip += e.kind == Inline::Kind::Strong ? 2 : 1;
        }
        for (std::size_t i = at + 1; i < events.size(); ++i)
            if (events[i].kind == Inline::Kind::Link && events[i].open) {
                auto found = events[i].text.find_first_of("*_");
                if (found != std::string::npos)
                    return std::string(strong ? 2 : 1, events[i].text[found]);
                break;
            }
        return strong ? "**" : "*";
    }

    // md4c splits running text at escapes, references and line ends; the builder sees each stretch of
    // plain text whole, so that a URL or path with an entity inside is still one word.
    struct Adapter {
        Builder builder;
        std::string_view source;
        std::string plain;
        char const* plain_end = nullptr;
        std::optional<std::string> code_span;
        std::vector<Inline> events;

        void add_plain(std::string_view s, bool as_written)
        {
            plain += s;
            bool inside = s.data() >= source.data() && s.data() + s.size() <= source.data() + source.size();
            plain_end = as_written && inside ? s.data() + s.size() : nullptr;
        }

        void flush()
        {
            if (plain.empty())
                return;
            Inline e;
            e.text = std::exchange(plain, {});
            e.end = plain_end;
            events.push_back(std::move(e));
        }

        void event(Inline::Kind kind, bool open, std::string text = {})
        {
            flush();
            Inline e;
            e.kind = kind;
            e.open = open;
            e.text = std::move(text);
            events.push_back(std::move(e));
        }

        // Matches the held events' opens and closes up: a close with no open is not shown, an open
        // never closed (or closed around) is text.
        void match_up(std::vector<bool>& shown, std::vector<bool>& literal) const
        {
            std::vector<std::size_t> open;
            for (std::size_t i = 0; i < events.size(); ++i) {
                auto const& e = events[i];
                if (e.kind != Inline::Kind::Emphasis && e.kind != Inline::Kind::Strong
                    && e.kind != Inline::Kind::Link)
                    continue;
                if (e.open) {
                    open.push_back(i);
                    continue;
                }
                auto match = std::find_if(
                    open.rbegin(), open.rend(), [&](std::size_t o) { return events[o].kind == e.kind; });
                if (match == open.rend()) {
                    shown[i] = false; // a close with no open
                    continue;
                }
                // Openers inside the one this closes were never closed.
                for (auto o = open.rbegin(); o != match; ++o)
                    literal[*o] = true;
                open.erase(std::next(match).base(), open.end());
            }
            for (auto o : open)
                literal[o] = true;
        }

        // One event that is not text, to the builder.
        void send(Inline const& e)
        {
            switch (e.kind) {
            case Inline::Kind::Emphasis:
                builder.emphasis(e.open);
                break;
            case Inline::Kind::Strong:
                builder.strong(e.open);
                break;
            case Inline::Kind::Link:
                if (e.open)
                    builder.start_link(e.text);
                else
                    builder.end_link();
                break;
            case Inline::Kind::Code:
                builder.inline_code(e.text);
                break;
            case Inline::Kind::Break:
                builder.hard_break();
                break;
            case Inline::Kind::Text:
                break;
            }
        }

        // Matches the held events up and hands them to the builder.
        void replay()
        {
            flush();
            std::vector<bool> shown(events.size(), true);
            std::vector<bool> literal(events.size(), false);
            match_up(shown, literal);
            std::string text;
            auto send_text = [&] {
                if (!text.empty())
                    builder.text(text), text.clear();
            };
            for (std::size_t i = 0; i < events.size(); ++i) {
                auto const& e = events[i];
                if (!shown[i])
                    continue;
                if (literal[i]) {
                    if (e.kind != Inline::Kind::Link)
                        text += delimiter(source, events, i);
                    continue;
                }
                if (e.kind == Inline::Kind::Text) {
                    text += e.text;
                    continue;
                }
                send_text();
                send(e);
            }
            send_text();
            events.clear();
        }

        int enter_block(MD_BLOCKTYPE type, void* detail)
        {
            replay();
            switch (type) {
            case MD_BLOCK_QUOTE:
                builder.start_quote();
                break;
            case MD_BLOCK_UL:
                builder.start_list(std::nullopt);
                break;
            case MD_BLOCK_OL:
                builder.start_list(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start);
                break;
            case MD_BLOCK_LI:
                builder.start_item();
                break;
            case MD_BLOCK_HR:
                builder.rule();
                break;
            case MD_BLOCK_H:
                builder.start_heading();
                break;
            case MD_BLOCK_CODE:
                builder.start_code(lang_of(*static_cast<MD_BLOCK_CODE_DETAIL*>(detail)));
                break;
            case MD_BLOCK_P:
                builder.start_paragraph();
                break;
            case MD_BLOCK_TABLE:
                builder.start_table();
                break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD:
                builder.start_cell();
                break;
            default: // the document, HTML blocks, table head, body and row starts
                break;
            }
            return 0;
        }

        int leave_block(MD_BLOCKTYPE type, void* detail)
        {
            replay();
            switch (type) {
            case MD_BLOCK_QUOTE:
                builder.end_quote();
                break;
            case MD_BLOCK_UL:
            case MD_BLOCK_OL:
                builder.end_list();
                break;
            case MD_BLOCK_LI:
                builder.end_item();
                break;
            case MD_BLOCK_H:
                builder.end_heading(std::uint8_t(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level));
                break;
            case MD_BLOCK_CODE:
                builder.end_code();
                break;
            case MD_BLOCK_P:
                builder.end_paragraph();
                break;
            case MD_BLOCK_TABLE:
                builder.end_table();
                break;
            case MD_BLOCK_TR:
                // md4c wraps the header cells in a row of their own, so every row ends here; the head's
                // end adds none.
                builder.end_row();
                break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD:
                builder.end_cell();
                break;
            default:
                break;
            }
            return 0;
        }

        int enter_span(MD_SPANTYPE type, void* detail)
        {
            switch (type) {
            case MD_SPAN_EM:
                event(Inline::Kind::Emphasis, true);
                break;
            case MD_SPAN_STRONG:
                event(Inline::Kind::Strong, true);
                break;
            case MD_SPAN_A: {
                auto const* a = static_cast<MD_SPAN_A_DETAIL*>(detail);
                event(Inline::Kind::Link, true, attribute_text(a->href));
                break;
            }
            case MD_SPAN_CODE:
                flush();
                code_span.emplace();
                break;
            default: // images show their alternative text as plain text
                break;
            }
            return 0;
        }

        int leave_span(MD_SPANTYPE type, void*)
        {
            switch (type) {
            case MD_SPAN_EM:
                event(Inline::Kind::Emphasis, false);
                break;
            case MD_SPAN_STRONG:
                event(Inline::Kind::Strong, false);
                break;
            case MD_SPAN_A:
                event(Inline::Kind::Link, false);
                break;
            case MD_SPAN_CODE:
                if (code_span)
                    event(Inline::Kind::Code, false, std::move(*code_span));
                code_span.reset();
                break;
            default:
                break;
            }
            return 0;
        }

        int text(MD_TEXTTYPE type, std::string_view s)
        {
            if (builder.in_code()) {
                builder.code_text(type == MD_TEXT_NULLCHAR ? replacement : s);
                return 0;
            }
            if (code_span) {
                if (type == MD_TEXT_NULLCHAR)
                    *code_span += replacement;
                else if (type == MD_TEXT_SOFTBR || type == MD_TEXT_BR)
                    *code_span += ' ';
                else
                    *code_span += s;
                return 0;
            }
            switch (type) {
            case MD_TEXT_BR:
                event(Inline::Kind::Break, false);
                break;
            case MD_TEXT_SOFTBR:
                add_plain(" ", false);
                break;
            case MD_TEXT_NULLCHAR:
                add_plain(replacement, false);
                break;
            case MD_TEXT_ENTITY:
                add_plain(decode_entity(s), false);
                break;
            default: // normal text, inline HTML and the lines of HTML blocks, all shown as written
                add_plain(s, true);
                break;
            }
            return 0;
        }
    };

    Adapter& self(void* p)
    {
        return *static_cast<Adapter*>(p);
    }

}

std::string decode_entity(std::string_view ref)
{
    if (!ref.starts_with('&') || !ref.ends_with(';') || ref.size() < 3)
        return std::string(ref);
    auto body = ref.substr(1, ref.size() - 2);
    if (!body.starts_with('#')) {
        auto named = named_entity(body);
        return named ? std::string(*named) : std::string(ref);
    }
    body.remove_prefix(1);
    int base = 10;
    if (!body.empty() && (body.front() == 'x' || body.front() == 'X'))
        base = 16, body.remove_prefix(1);
    std::uint32_t code = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), code, base);
    if (body.empty() || end != body.data() + body.size())
        return std::string(ref);
    std::string out;
    if (ec != std::errc() || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        out = replacement;
    else
        base::text::append_utf8(out, char32_t(code));
    return out;
}

namespace {

    // md4c opened (by its first call where it is opened late); said once where it is not there.
    bool parser_missing()
    {
#if QVX_MD4C_CALLS
        static bool const missing = [] {
            auto why = base::late_open(qvx_md4c_library);
            if (why)
                std::fprintf(stderr, "markdown: shown as plain text: %s\n", why->c_str());
            return why.has_value();
        }();
        return missing;
#else
        return false;
#endif
    }

    // Without the parser a text reads as what it is: paragraphs of lines, nothing of it lost.
    void as_plain_paragraphs(Adapter& a, std::string_view text)
    {
        a.enter_block(MD_BLOCK_DOC, nullptr);
        std::size_t at = 0;
        bool open = false;
        while (at < text.size()) {
            auto end = std::min(text.find('\n', at), text.size());
            auto line = text.substr(at, end - at);
            if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
                if (std::exchange(open, false))
                    a.leave_block(MD_BLOCK_P, nullptr);
            } else {
                if (open)
                    a.text(MD_TEXT_SOFTBR, "\n");
                else
                    a.enter_block(MD_BLOCK_P, nullptr);
                open = true;
                a.text(MD_TEXT_NORMAL, line);
            }
            at = end + 1;
        }
        if (open)
            a.leave_block(MD_BLOCK_P, nullptr);
        a.leave_block(MD_BLOCK_DOC, nullptr);
    }

}

namespace {

    Blocks parse_as(std::string_view text, bool plain)
    {
        Adapter a;
        MD_PARSER parser {};
        parser.abi_version = 0;
        parser.flags = MD_FLAG_TABLES;
        parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) { return self(u).enter_block(t, d); };
        parser.leave_block = [](MD_BLOCKTYPE t, void* d, void* u) { return self(u).leave_block(t, d); };
        parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) { return self(u).enter_span(t, d); };
        parser.leave_span = [](MD_SPANTYPE t, void* d, void* u) { return self(u).leave_span(t, d); };
        parser.text = [](MD_TEXTTYPE t, MD_CHAR const* s, MD_SIZE n, void* u) {
            return self(u).text(t, { s, n });
        };
        // md4c 0.4.8 reads up to one byte past the end of its input (in link destinations, for one): a
        // copy ends in the string's own NUL, which it takes for no markup.
        std::string padded(text);
        a.source = padded;
        if (plain)
            as_plain_paragraphs(a, padded);
        else
            md_parse(padded.c_str(), MD_SIZE(padded.size()), &parser, &a);
        a.replay();
        return a.builder.finish();
    }

}

Blocks parse(std::string_view text)
{
    return parse_as(text, parser_missing());
}

Blocks testing::parse_without_md4c(std::string_view text)
{
    return parse_as(text, true);
}

}
