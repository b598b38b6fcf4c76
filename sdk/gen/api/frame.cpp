/*
 * Builds a request out of a route, its ids and a payload, and sends nothing itself. build fills
 * the path first, so a refused id ends the work before a request exists; then it starts the
 * request from the client and adds the JSON body or the query pairs. Query text arrives already
 * encoded and is taken apart again, because the request builder encodes what it is given.
 */
#include <sdk/gen/api/frame.hpp>

#include <base/result.hpp>

namespace velquin::api::frame {

namespace {

    bool unreserved(unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
    }

    int hex_digit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    // Undoes form-urlencoding, so that each pair goes through the builder's own encoder.
    std::string form_decode(std::string_view s)
    {
        std::string out;
        out.reserve(s.size());
        // A % without two hex digits after it is copied as it stands: "%41" becomes "A" (4 * 16 +
        // 1 = 65), while "%4" stays "%4".
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') {
                out += ' ';
            } else if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0
                && hex_digit(s[i + 2]) >= 0) {
                out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    }

    void append_query(client::RequestBuilder& request, std::string_view pairs)
    {
        while (!pairs.empty()) {
            // Splitting comes before decoding, so an encoded & or = inside a value cannot cut the
            // pair: text=b%26c gives the value b&c.
            auto amp = pairs.find('&');
            std::string_view pair = pairs.substr(0, amp);
            auto eq = pair.find('=');
            request.query(form_decode(pair.substr(0, eq)),
                eq == std::string_view::npos ? "" : form_decode(pair.substr(eq + 1)));
            pairs = amp == std::string_view::npos ? std::string_view() : pairs.substr(amp + 1);
        }
    }

}

std::expected<std::string, Error> encode_path_id(std::string_view id)
{
    if (id == "." || id == "..")
        return std::unexpected(
            Error { Error::Request { "the path id \"" + std::string(id) + "\" is a dot segment" } });
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(id.size());
    // The byte must be unsigned: 0xC3 then gives 12 and 3, thus %C3, where a negative char would
    // index outside hex.
    for (unsigned char c : id) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::expected<std::string, Error> fill_path(
    std::string_view path, std::initializer_list<std::string_view> ids)
{
    std::string out;
    auto id = ids.begin();
    for (;;) {
        auto hole = path.find("{}");
        if (hole == std::string_view::npos)
            break;
        // A wrong number of ids is a mistake in the calling code, so it is checked with VERIFY and
        // not returned as an Error.
        VERIFY(id != ids.end(), "a path template has more holes than ids");
        out += path.substr(0, hole);
        out += TRY(encode_path_id(*id++));
        path.remove_prefix(hole + 2);
    }
    VERIFY(id == ids.end(), "a path template has fewer holes than ids");
    out += path;
    return out;
}

std::expected<client::RequestBuilder, Error> build(
    Client const& client, Route route, std::initializer_list<std::string_view> ids, Payload const& payload)
{
    auto path = TRY(fill_path(route.path, ids));
    auto request = client.request(route.method, path, route.directory);
    switch (payload.kind) {
    case Payload::Kind::none:
        break;
    case Payload::Kind::json:
        request.body(payload.text, "application/json");
        break;
    case Payload::Kind::query:
        append_query(request, payload.text);
        break;
    }
    return request;
}

}
