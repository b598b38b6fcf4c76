/*
 * Turns typed text into an http or https address, a web search or a refusal. normalize_url drives
 * the rest: it trims, asks scheme what stands before the first colon, then tests the bare host
 * with is_local and public_name. Text that passes neither test goes to search, which
 * percent-encodes it into a query. The other public functions work on their argument alone and
 * keep no state. A view they return points into the caller's text and must not outlive it.
 */
#include <app/core/url.hpp>

#include <base/text.hpp>

#include <vector>

namespace browser {

namespace {

    constexpr std::string_view search_prefix = "https://duckduckgo.com/search?q=";

    bool ascii_letter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    bool ascii_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    bool has_white_space(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size();) {
            // A negative length is stepped over by its magnitude without being decoded; only a
            // positive one goes to decode_at.
            int len = base::text::sequence_at(text, i);
            if (len < 0) {
                i += static_cast<std::size_t>(-len);
                continue;
            }
            if (base::text::is_white_space(base::text::decode_at(text, i, len)))
                return true;
            i += static_cast<std::size_t>(len);
        }
        return false;
    }

    // Digits only, one leading "+" allowed, 0 to 255.
    bool octet(std::string_view part)
    {
        if (!part.empty() && part.front() == '+')
            part.remove_prefix(1);
        if (part.empty())
            return false;
        unsigned value = 0;
        for (char c : part) {
            if (!ascii_digit(c))
                return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
            // Checking after every digit keeps the value from overflowing however long the part
            // is: it is at most 255 before a step, so at most 2559 after one. Leading zeros pass,
            // so "010" counts as 10.
            if (value > 255)
                return false;
        }
        return true;
    }

    // A dotted name whose parts hold letters, digits and "-", its last part two letters or more.
    bool public_name(std::string_view host)
    {
        auto last_dot = host.rfind('.');
        if (last_dot == std::string_view::npos)
            return false;
        auto top = host.substr(last_dot + 1);
        if (top.size() < 2)
            return false;
        for (char c : top)
            if (!ascii_letter(c))
                return false;
        std::size_t start = 0;
        while (true) {
            auto dot = host.find('.', start);
            auto part
                = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
            // Catches a leading dot and two dots in a row.
            if (part.empty())
                return false;
            for (char c : part)
                if (!ascii_letter(c) && !ascii_digit(c) && c != '-')
                    return false;
            if (dot == std::string_view::npos)
                return true;
            start = dot + 1;
        }
    }

    // Encodes byte by byte, so a character of several UTF-8 bytes becomes several escapes: é is C3
    // A9 and gives "%C3%A9". The unsigned copy matters, since a negative char would index outside
    // the hex table.
    std::string search(std::string_view text)
    {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string out(search_prefix);
        for (char ch : text) {
            auto c = static_cast<unsigned char>(ch);
            if (c == ' ')
                out += '+';
            else if (ascii_letter(ch) || ascii_digit(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~')
                out += ch;
            else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    }

}

std::optional<std::string_view> scheme(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    // Only the shape of the name is checked here. "localhost:3000" yields "localhost", so a caller
    // has to tell a host with a port from a real scheme.
    auto name = text.substr(0, colon);
    if (!ascii_letter(name.front()))
        return std::nullopt;
    for (char c : name)
        if (!ascii_letter(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    return name;
}

std::string_view host_of(std::string_view url)
{
    if (auto at = url.find("://"); at != std::string_view::npos)
        url.remove_prefix(at + 3);
    return url.substr(0, url.find_first_of("/?#"));
}

bool is_local(std::string_view text)
{
    // Cutting at ":" as well drops a port, so callers may pass a whole address without its scheme.
    // A bracketed IPv6 host is cut down to "[" or a little more and then fails as a number.
    auto host = text.substr(0, text.find_first_of("/?#:"));
    if (base::text::ascii_lower(host) == "localhost")
        return true;
    // This suffix is compared as typed, unlike the bare name above, so "x.LOCALHOST" does not
    // match.
    if (host.size() > 9 && host.ends_with(".localhost"))
        return true;
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        auto dot = host.find('.', start);
        auto part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!octet(part))
            return false;
        ++parts;
        // The count is known only at the last part: "1.2.3" has three good numbers and still
        // fails.
        if (dot == std::string_view::npos)
            return parts == 4;
        start = dot + 1;
    }
}

std::string remove_dots(std::string_view path)
{
    auto q = path.find('?');
    auto query = q == std::string_view::npos ? std::string_view() : path.substr(q);
    path = path.substr(0, q);
    // Works as a stack of kept segments: "/a/b/../c" pushes a and b, pops b, pushes c and is
    // joined as "/a/c". Empty pieces are kept, so "/a//b" stays as it is.
    std::vector<std::string_view> out;
    bool dot_last = false;
    // The first piece, before the first "/", is dropped: the path is absolute.
    std::size_t start = path.find('/');
    while (start != std::string_view::npos) {
        auto next = path.find('/', start + 1);
        auto piece = path.substr(
            start + 1, next == std::string_view::npos ? std::string_view::npos : next - start - 1);
        dot_last = piece == "." || piece == "..";
        if (piece == "..") {
            // A ".." at the root has nothing to remove and is ignored: "/../x" becomes "/x".
            if (!out.empty())
                out.pop_back();
        } else if (piece != ".")
            out.push_back(piece);
        start = next;
    }
    // A path ending in a dot segment names a directory, and the empty last piece gives it the
    // closing slash: "/a/b/.." leaves a and an empty piece, joined as "/a/".
    if (dot_last)
        out.emplace_back();
    std::string result = "/";
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i)
            result += '/';
        result += out[i];
    }
    result += query;
    return result;
}

base::Expected<std::string> normalize_url(std::string_view text)
{
    auto trimmed = base::text::trim(text);
    if (trimmed.empty())
        return std::unexpected(base::Error(base::ErrorKind::other, {}, "open_browser needs a url"));
    if (auto name = scheme(trimmed)) {
        // This returns before the white space test, so an address with a space in its path is kept
        // rather than searched for.
        if (auto lowered = base::text::ascii_lower(*name); lowered == "http" || lowered == "https")
            return std::string(trimmed);
        auto rest = trimmed.substr(name->size() + 1);
        // "host:8080" is a port, not a scheme; "word: a phrase" is a search.
        bool port = !rest.empty() && ascii_digit(rest.front());
        // An address of a scheme that is never a word before a colon is refused even with a space
        // in it (a data: address holds text): it is no search.
        auto lowered = base::text::ascii_lower(*name);
        bool address = lowered == "data" || lowered == "javascript" || lowered == "file" || lowered == "about"
            || lowered == "blob" || lowered == "view-source" || lowered == "ftp";
        if (!port && (address || trimmed.find(' ') == std::string_view::npos))
            return std::unexpected(base::Error(base::ErrorKind::other, {},
                "only http and https pages can be shown, not " + std::string(*name) + ":"));
    }
    if (has_white_space(trimmed))
        return search(trimmed);
    auto authority = trimmed.substr(0, trimmed.find_first_of("/?#"));
    // User info and port are cut from this copy just for the host test; the address built at the
    // end keeps them.
    auto host = authority;
    if (auto at = host.rfind('@'); at != std::string_view::npos)
        host.remove_prefix(at + 1);
    if (auto colon = host.rfind(':'); colon != std::string_view::npos && colon + 1 < host.size()) {
        bool digits = true;
        for (char c : host.substr(colon + 1))
            digits = digits && ascii_digit(c);
        if (digits)
            host = host.substr(0, colon);
    }
    if (!is_local(host) && !public_name(host))
        return search(trimmed);
    return (is_local(trimmed) ? "http://" : "https://") + std::string(trimmed);
}

}
