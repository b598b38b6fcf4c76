#include <app/browser/fetch.hpp>
#include <app/browser/reader.hpp>

#include <base/text.hpp>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace browser {

namespace {

    struct Body {
        std::string bytes;
    };

    std::size_t keep(char* data, std::size_t size, std::size_t n, void* user)
    {
        auto* body = static_cast<Body*>(user);
        std::size_t got = size * n;
        // Past the limit the rest is cut off silently: taking it whole keeps the transfer going.
        if (body->bytes.size() < body_limit)
            body->bytes.append(data, std::min(got, body_limit - body->bytes.size()));
        return got;
    }

    // The reason phrase of the last status line.
    struct Headers {
        std::string reason;
        std::optional<std::string> content_type;
    };

    std::size_t header(char* data, std::size_t size, std::size_t n, void* user)
    {
        auto* h = static_cast<Headers*>(user);
        std::string_view line(data, size * n);
        if (line.starts_with("HTTP/")) {
            // A new response (after a redirect) starts over.
            h->content_type.reset();
            auto sp = line.find(' ');
            auto sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
            h->reason = sp2 == std::string_view::npos ? std::string()
                                                      : std::string(base::text::trim(line.substr(sp2 + 1)));
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            if (base::text::ascii_lower(line.substr(0, colon)) == "content-type")
                h->content_type = std::string(base::text::trim(line.substr(colon + 1)));
        }
        return size * n;
    }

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
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return std::unexpected("Cannot load " + url + ": the HTTP client could not start");
    Body body;
    Headers headers;
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* list = curl_slist_append(nullptr, "Accept: text/html,application/xhtml+xml;q=0.9,*/*;q=0.8");
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> sent(list, curl_slist_free_all);
    auto* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, max_redirects);
    // Only web pages, first and after every redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_TIMEOUT, time_limit_s);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &headers);
    auto code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        std::string why = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
        // A failure once the answer had started is one of reading its body.
        bool reading = status > 0 && status < 400 && (code == CURLE_RECV_ERROR || code == CURLE_PARTIAL_FILE);
        return std::unexpected((reading ? "Cannot read " : "Cannot load ") + url + ": " + why);
    }
    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    std::string final_url = effective ? effective : url;
    if (status >= 400)
        return std::unexpected(final_url + " answered HTTP " + std::to_string(status) + " " + headers.reason);

    auto type = media_type(headers.content_type);
    bool html = type.find("html") != std::string::npos
        || (sniffs_html(body.bytes) && (type.empty() || type == "text/plain"));
    if (html)
        return read_html(final_url, utf8(body.bytes));
    if (type.starts_with("text/") || type.find("json") != std::string::npos
        || type.find("javascript") != std::string::npos || type.empty())
        return as_text(final_url, body.bytes);
    Block b { { Span { type + ", " + std::to_string(body.bytes.size())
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
