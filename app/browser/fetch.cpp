#include <app/browser/fetch.hpp>
#include <app/browser/reader.hpp>
#include <app/core/http.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <memory>
#include <thread>

namespace browser {

namespace {

    std::string utf8(std::string_view bytes)
    {
        return base::text::lossy_utf8(bytes);
    }

    // "text/html", "application/json", ...: the type before any parameter, lower case.
    std::string media_type(std::optional<std::string> const& content_type)
    {
        if (!content_type)
            return "text/plain";
        auto v = std::string_view(*content_type);
        return base::text::ascii_lower(base::text::trim(v.substr(0, v.find(';'))));
    }

    bool sniffs_html(std::string const& body)
    {
        auto head = utf8(std::string_view(body).substr(0, 512));
        auto at = head.find_first_not_of(" \t\n\r\f\v");
        return at != std::string::npos && head[at] == '<';
    }

    Page as_text(std::string const& url, std::string const& body)
    {
        auto text = utf8(body);
        std::string out;
        std::size_t lines = 0, at = 0;
        while (at <= text.size() && lines < text_lines) {
            auto nl = text.find('\n', at);
            auto line
                = std::string_view(text).substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            if (line.ends_with('\r') && nl != std::string::npos)
                line.remove_suffix(1);
            if (lines)
                out += '\n';
            out += line;
            ++lines;
            if (nl == std::string::npos)
                break;
            at = nl + 1;
        }
        Block b { { Span { std::move(out), std::nullopt } }, Kind::preformatted, 0 };
        return Page { url, "", { std::move(b) } };
    }

}

Outcome<Page> fetch_page(std::string const& url)
{
    http::Request request { url,
        { "Accept: text/html,application/xhtml+xml;q=0.9,*/*;q=0.8",
            std::string("User-Agent: ") + user_agent },
        0, time_limit_s * 1000, 0, std::nullopt, max_redirects };
    std::string body;
    std::optional<std::string> content_type;
    std::string reason;
    http::Sink sink {
        [&](http::Head const& head) {
            content_type = head.content_type;
            reason = head.reason;
            return true;
        },
        [&](std::string_view piece) {
            // Past the limit the rest is cut off silently: taking it whole keeps the transfer going.
            if (body.size() < body_limit)
                body.append(piece.substr(0, body_limit - body.size()));
            return true;
        },
    };
    auto got = http::get(request, sink);
    if (!got.started)
        return std::unexpected(
            base::Error(base::ErrorKind::io, "Cannot load " + url, "the HTTP client could not start"));
    if (!got.completed) {
        // A failure once the answer had started is one of reading its body.
        bool reading = got.status > 0 && got.status < 400 && got.receiving;
        return std::unexpected(
            base::Error(got.kind, (reading ? "Cannot read " : "Cannot load ") + url, got.error));
    }
    auto const& final_url = got.effective_url;
    if (got.status >= 400)
        return std::unexpected(base::Error(base::ErrorKind::refused, "",
            final_url + " answered HTTP " + std::to_string(got.status) + " " + reason));

    auto type = media_type(content_type);
    bool html = type.find("html") != std::string::npos
        || (sniffs_html(body) && (type.empty() || type == "text/plain"));
    if (html)
        return read_html(final_url, utf8(body));
    if (type.starts_with("text/") || type.find("json") != std::string::npos
        || type.find("javascript") != std::string::npos || type.empty())
        return as_text(final_url, body);
    Block b { { Span { type + ", " + std::to_string(body.size())
                      + " bytes. Open it in the system browser to view it.",
                  std::nullopt } },
        Kind::paragraph, 0 };
    return Page { final_url, "", { std::move(b) } };
}

void start_fetch(std::string url, std::uint64_t tab, std::uint64_t seq, std::optional<MsgTx> tx)
{
    // The thread owns its copies and answers once; a closed channel drops the answer.
    std::thread([url = std::move(url), tab, seq, tx = std::move(tx)]() mutable {
        auto result = fetch_page(url);
        if (tx)
            (void)tx->send(Msg { Msg::BrowserLoaded { std::move(result), tab, seq } });
    }).detach();
}

}
