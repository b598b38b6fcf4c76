// The feed's fetch: one GET bounded by 10 seconds and a body of 1 MiB, then the reading.

#include <app/core/http.hpp>
#include <app/update/feed.hpp>
#include <app/update/version.hpp>

namespace update {

namespace {

    constexpr std::size_t feed_limit = 1'048'576;

}

// Refuses a url that feed::allowed_url rejects before any request goes out, and leaves reading the
// body with the keys to feed::parse. The checks after the transfer depend on their order: when the
// sink stops it, get reports it as not completed and with no error text, so the status and the
// size must be looked at before got.completed.
base::Expected<feed::Release> fetch(std::string const& url, std::vector<std::string> const& keys)
{
    if (!feed::allowed_url(url))
        return std::unexpected(base::Error(base::ErrorKind::other, "Unsupported update feed", url));
    http::Request request { url,
        { "Accept: application/json", "Cache-Control: no-cache",
            "User-Agent: velquin-desktop/" + std::string(running_version) },
        0, 10'000, 0, std::nullopt };
    long status = 0;
    std::string body;
    http::Sink sink {
        [&](http::Head const& head) {
            status = head.status;
            return status < 400;
        },
        [&](std::string_view piece) {
            // One byte past the cap is enough to know it is too large.
            body.append(piece.substr(0, feed_limit + 1 - body.size()));
            // With 1,048,570 bytes held, a piece of 100 adds only 7; the 1,048,577 then held give
            // false and end the transfer.
            return body.size() <= feed_limit;
        },
    };
    auto got = http::get(request, sink);
    if (status >= 400)
        return std::unexpected(base::Error(
            base::ErrorKind::refused, {}, "The update feed answered HTTP " + std::to_string(status)));
    if (body.size() > feed_limit)
        return std::unexpected(base::Error(base::ErrorKind::damaged, {}, "The update feed is too large"));
    if (!got.completed)
        return std::unexpected(base::Error(got.kind,
            got.headed ? "Cannot read the update feed" : "Cannot reach the update feed", got.error));
    return feed::parse(body, keys);
}

}
