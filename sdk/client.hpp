#pragma once

// The SDK's HTTP client of the engine API: base URL, bearer token, the optional working
// directory sent as "directory", one connection pool shared by every copy.

#include <sdk/error.hpp>

#include <base/json/codec.hpp>
#include <base/json/value.hpp>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velquin::api {
class SessionApi;
class GlobalApi;
class PermissionApi;
class QuestionApi;
class RemoteBridgeApi;
class WorktreeApi;
class ProviderApi;
class ConfigApi;
class AuthApi;
class AppApi;
class CommandApi;
class FindApi;
class McpApi;
class PluginApi;
class MemoryApi;
}

namespace velquin::client {

namespace asio = boost::asio;
using error::Error;

enum class Method : std::uint8_t { get, post, put, patch, delete_ };
std::string_view method_name(Method);

// Whether a URL's host is this machine, judged on the text alone (no parsing).
bool is_loopback(std::string_view url);

// A request under construction. It may hold an error instead (a header value that
// cannot be sent); the error surfaces when it is sent.
class RequestBuilder {
public:
    RequestBuilder(Method, std::string url);

    // Appends name=value, form-urlencoded.
    RequestBuilder& query(std::string_view name, std::string_view value);
    RequestBuilder& header(std::string_view name, std::string_view value);
    // The body as compact JSON text, with Content-Type application/json.
    RequestBuilder& json(base::json::Value const&);
    RequestBuilder& body(std::string text, std::string_view content_type);
    RequestBuilder& authorization(std::string_view value);

    Method method() const { return m_method; }
    std::string const& url() const { return m_url; }
    std::vector<std::pair<std::string, std::string>> const& headers() const { return m_headers; }
    std::optional<std::string> const& body() const { return m_body; }
    std::optional<std::string> const& error() const { return m_error; }
    // Sensitive: never part of debug().
    std::string const& authorization() const { return m_authorization; }
    std::string debug() const;

private:
    void fail(std::string);

    Method m_method;
    std::string m_url;
    std::vector<std::pair<std::string, std::string>> m_headers;
    std::string m_authorization;
    std::optional<std::string> m_body;
    std::optional<std::string> m_error;
};

// A reply read whole: status, the URL it came from, the body bytes.
struct Reply {
    std::uint16_t status = 0;
    std::string url;
    std::string body;
};

class Shared;

// Whether a request carries the client's "directory" query pair.
enum class Directory : bool { omit, send };

class Client {
public:
    Client(std::string base_url, std::string token);

    // A client sharing this one's connections with another directory (none when empty).
    Client with_directory(std::string directory) const;
    // A client sharing this one's connections whose sends fail (a transport error of the
    // time-out) when the whole answer has not come within `limit`; none: they wait for it.
    Client with_time_limit(std::optional<std::chrono::steady_clock::duration> limit) const;
    std::optional<std::chrono::steady_clock::duration> const& time_limit() const { return m_time_limit; }
    RequestBuilder request(Method, std::string_view path, Directory) const;

    // Sends and reads the reply whole; a refused status is an error.
    asio::awaitable<std::expected<Reply, Error>> send_raw(RequestBuilder) const;
    // Sends and decodes the reply into T (T = void: the reply must be empty or null;
    // T = base::json::Value: the untyped send).
    template<class T> asio::awaitable<std::expected<T, Error>> send(RequestBuilder) const;

    // The API groups (sdk/gen/api/): each borrows this client and must not outlive it.
    api::SessionApi session() const;
    api::GlobalApi global() const;
    api::PermissionApi permission() const;
    api::QuestionApi question() const;
    api::RemoteBridgeApi remote_bridge() const;
    api::WorktreeApi worktree() const;
    api::ProviderApi provider() const;
    api::ConfigApi config() const;
    api::AuthApi auth() const;
    api::AppApi app() const;
    api::CommandApi command() const;
    api::FindApi find() const;
    api::McpApi mcp() const;
    api::PluginApi plugin() const;
    api::MemoryApi memory() const;

    std::optional<std::string> const& directory() const { return m_directory; }
    std::string const& base_url() const;
    std::shared_ptr<Shared> const& shared() const { return m_shared; }

private:
    std::optional<std::string> m_directory;
    std::optional<std::chrono::steady_clock::duration> m_time_limit;
    std::shared_ptr<Shared> m_shared;
};

// Decodes an accepted reply by the empty-body rule and T's reader.
template<class T> std::expected<T, Error> decode(Reply const& reply);

namespace detail {
    bool is_blank(std::string_view);
    Error decode_error(Reply const&, base::json::ReadError);
    std::expected<void, Error> decode_nothing(Reply const&);
}

template<class T> std::expected<T, Error> decode(Reply const& reply)
{
    if constexpr (std::is_void_v<T>) {
        return detail::decode_nothing(reply);
    } else {
        std::string_view text
            = detail::is_blank(reply.body) ? std::string_view("null") : std::string_view(reply.body);
        auto value = base::json::read<T>(text);
        if (!value)
            return std::unexpected(detail::decode_error(reply, std::move(value).error()));
        return std::move(*value);
    }
}

template<class T> asio::awaitable<std::expected<T, Error>> Client::send(RequestBuilder builder) const
{
    auto reply = co_await send_raw(std::move(builder));
    if (!reply)
        co_return std::unexpected(std::move(reply).error());
    co_return decode<T>(*reply);
}

}
