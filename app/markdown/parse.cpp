// The parser behind markdown::parse: md4c with tables as its only extension, its enter and leave
// callbacks turned into the builder's events.

#include <app/markdown/blocks.hpp>
#include <app/markdown/builder.hpp>
#include <app/markdown/entities.hpp>

#include <base/text.hpp>

#include <glib.h>
#include <md4c.h>

#include <charconv>
#include <memory>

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

    // md4c splits running text at escapes, references and line ends; the builder sees each stretch of
    // plain text whole, so that a URL or path with an entity inside is still one word.
    struct Adapter {
        Builder builder;
        std::string plain;
        std::optional<std::string> code_span;

        void flush()
        {
            if (!plain.empty())
                builder.text(plain), plain.clear();
        }

        int enter_block(MD_BLOCKTYPE type, void* detail)
        {
            flush();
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
            flush();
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
            flush();
            switch (type) {
            case MD_SPAN_EM:
                builder.emphasis(true);
                break;
            case MD_SPAN_STRONG:
                builder.strong(true);
                break;
            case MD_SPAN_A:
                builder.start_link(attribute_text(static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
                break;
            case MD_SPAN_CODE:
                code_span.emplace();
                break;
            default: // images show their alternative text as plain text
                break;
            }
            return 0;
        }

        int leave_span(MD_SPANTYPE type, void*)
        {
            flush();
            switch (type) {
            case MD_SPAN_EM:
                builder.emphasis(false);
                break;
            case MD_SPAN_STRONG:
                builder.strong(false);
                break;
            case MD_SPAN_A:
                builder.end_link();
                break;
            case MD_SPAN_CODE:
                if (code_span)
                    builder.inline_code(*code_span);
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
                flush();
                builder.hard_break();
                break;
            case MD_TEXT_SOFTBR:
                plain += ' ';
                break;
            case MD_TEXT_NULLCHAR:
                plain += replacement;
                break;
            case MD_TEXT_ENTITY:
                plain += decode_entity(s);
                break;
            default: // normal text, inline HTML and the lines of HTML blocks, all shown as written
                plain += s;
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

Blocks parse(std::string_view text)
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
    md_parse(padded.c_str(), MD_SIZE(padded.size()), &parser, &a);
    a.flush();
    return a.builder.finish();
}

}
