// What a word, a link destination or a piece of inline code points at: a URL or a file and line.

#include <app/markdown/blocks.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <charconv>

namespace markdown {

namespace {

    // Consulted only for a bare name without a usable line number. Entries are lower case, since
    // the word is lowered before the comparison, and separated by one space; a piece of the
    // literal that is followed by another must end in a space, or two entries would merge.
    constexpr std::string_view known_extensions
        = "rs ts tsx js jsx mjs cjs json jsonc md mdx txt py go java kt swift c h cc cpp hpp cs rb php html "
          "htm css scss vue "
          "svelte toml yaml yml lock sh zsh bash fish ps1 sql xml ini cfg conf env log csv tsv pdf png jpg "
          "jpeg gif webp bmp "
          "tiff svg ico docx xlsx pptx zip gz tar mp4 mov mp3 wav ipynb proto graphql dockerfile make gradle "
          "tex rst lua dart "
          "scala zig ex exs erl hs";

    bool is_digits(std::string_view s)
    {
        // Empty input is refused, so "a.rs:" does not count as having a line number.
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    bool is_ascii_alnum(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    bool is_path_byte(char c)
    {
        // The colon is not among these bytes, so a path that still holds one after the line number
        // was cut off is refused.
        return is_ascii_alnum(c) || c == '%' || c == '+' || c == '-' || c == '.' || c == '/' || c == '@'
            || c == '_' || c == '~';
    }

    bool has_white_space(std::string_view s)
    {
        for (std::size_t i = 0; i < s.size();) {
            int n = base::text::sequence_at(s, i);
            // A negative result gives the number of bytes to step over without decoding them.
            if (n < 0) {
                i += std::size_t(-n);
                continue;
            }
            if (base::text::is_white_space(base::text::decode_at(s, i, n)))
                return true;
            i += std::size_t(n);
        }
        return false;
    }

    std::optional<std::uint32_t> parse_line(std::string_view digits)
    {
        std::uint32_t v = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // A number too large for 32 bits, such as 4294967296, gives no line instead of a wrapped
        // one.
        if (ec != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return v;
    }

    std::string_view strip_slashes(std::string_view s)
    {
        while (s.ends_with('/'))
            s.remove_suffix(1);
        return s;
    }

    bool is_known(std::string_view ext)
    {
        auto lower = base::text::ascii_lower(ext);
        for (std::string_view list = known_extensions; !list.empty();) {
            auto space = list.find(' ');
            if (list.substr(0, space) == lower)
                return true;
            if (space == std::string_view::npos)
                break;
            list.remove_prefix(space + 1);
        }
        return false;
    }

}

std::optional<Target> target_of(std::string_view text, bool allow_bare_name)
{
    if (text.starts_with("http://") || text.starts_with("https://")) {
        auto after = text.substr(text.find("://") + 3);
        if (after.size() >= 2 && !has_white_space(text))
            return Target { Target::Url { std::string(text) } };
        return std::nullopt;
    }
    if (text.find("://") != std::string_view::npos)
        return std::nullopt;

    std::string_view path = text;
    bool has_line = false;
    std::optional<std::uint32_t> line;
    if (auto colon = text.rfind(':'); colon != std::string_view::npos && is_digits(text.substr(colon + 1))) {
        // Stays set even if the number overflows, while line is then empty; a bare name needs both
        // to pass on its line number alone.
        has_line = true;
        line = parse_line(text.substr(colon + 1));
        path = text.substr(0, colon);
        // "a.rs:12:5": the trailing number was a column.
        if (auto earlier = path.rfind(':');
            earlier != std::string_view::npos && is_digits(path.substr(earlier + 1))) {
            // For "a.rs:12:5" the line was first read as 5 and now becomes 12, leaving "a.rs" as
            // the path.
            line = parse_line(path.substr(earlier + 1));
            path = path.substr(0, earlier);
        }
    }
    if (path.empty() || path.starts_with("//") || !std::all_of(path.begin(), path.end(), is_path_byte))
        return std::nullopt;

    // Trailing slashes go first, so "src/lib.rs/" still yields the name "lib.rs".
    auto stripped = strip_slashes(path);
    auto name = stripped.substr(stripped.rfind('/') == std::string_view::npos ? 0 : stripped.rfind('/') + 1);
    std::string_view ext;
    if (auto dot = name.rfind('.'); dot != std::string_view::npos)
        ext = name.substr(dot + 1);
    // One character must be other than a digit: "mp4" counts, but the "5" of "1.5" does not.
    bool ext_counts = !ext.empty() && std::all_of(ext.begin(), ext.end(), is_ascii_alnum)
        && std::any_of(ext.begin(), ext.end(), [](char c) { return !(c >= '0' && c <= '9'); });

    bool accepted = false;
    // "~/a" passes and "~/" does not; an absolute path needs a second part, so "/usr/bin" passes
    // and "/usr/" does not; a relative one needs an extension, which keeps out "and/or".
    if (path.find('/') != std::string_view::npos) {
        if (path.starts_with("~/"))
            accepted = path.size() >= 3;
        else if (path.starts_with("/"))
            accepted = strip_slashes(path.substr(1)).find('/') != std::string_view::npos;
        else
            accepted = ext_counts;
    } else {
        // "foo.bar:3" passes on its line number, whatever the extension; "main.rs" passes only
        // where bare names are allowed.
        accepted = ext_counts && ((has_line && line) || (allow_bare_name && is_known(ext)));
    }
    if (!accepted)
        return std::nullopt;
    return Target { Target::File { std::string(stripped), std::max<std::uint32_t>(line.value_or(1), 1) } };
}

}
