#pragma once

// What every engine operation shares: ids encoded into one path segment each, the
// request started with or without the "directory" pair, a JSON body or query pairs
// after it, and the reply read as one of the reply kinds.

#include <sdk/client.hpp>

#include <base/json/codec.hpp>
#include <base/json/query.hpp>

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquin::api {

using client::Client;
using client::Method;
using error::Error;

template<class T> using Result = std::expected<T, Error>;
// An operation under way: awaited in a task of the client's runtime, or run to the
// end by the blocking facade.
template<class T> using Async = client::asio::awaitable<Result<T>>;

// The reply kinds besides a record, a boolean and nothing (void).
template<class T> using List = std::vector<T>;
template<class T> using Map = base::json::OrderedMap<T>;

// What every API group is: a borrowed reference to the client that made it. It must
// not outlive that client; one group value may serve any number of calls at once.
class Group {
public:
    explicit Group(Client const& client)
        : m_client(client)
    {
    }

protected:
    Client const& m_client;
};

namespace frame {

    using client::Directory;

    // Where an operation goes: the path template holds one "{}" per id argument.
    struct Route {
        Method method;
        std::string_view path;
        Directory directory = Directory::send;
    };

    // What an operation adds to its request: nothing, compact JSON text, or query pairs
    // already form-urlencoded.
    struct Payload {
        enum class Kind : std::uint8_t { none, json, query };
        Kind kind = Kind::none;
        std::string text;
    };

    template<class Record> Payload json(Record const& body)
    {
        return { Payload::Kind::json, base::json::to_text(body) };
    }

    template<class Record> Payload query(Record const& record)
    {
        return { Payload::Kind::query, base::json::to_query(record) };
    }

    // RFC 3986 unreserved bytes kept, every other byte as %XX (upper-case hex). "." and
    // ".." are refused: as a whole segment they would move the request to another path.
    std::expected<std::string, Error> encode_path_id(std::string_view id);

    // The template with each "{}" replaced by the next encoded id, in order.
    std::expected<std::string, Error> fill_path(
        std::string_view path, std::initializer_list<std::string_view> ids);

    // The finished request under construction, or the Request error that stops it
    // before anything is sent.
    std::expected<client::RequestBuilder, Error> build(
        Client const&, Route, std::initializer_list<std::string_view> ids, Payload const&);

    template<class Reply>
    Async<Reply> send(Client client, std::expected<client::RequestBuilder, Error> request)
    {
        if (!request)
            co_return std::unexpected(std::move(request).error());
        co_return co_await client.send<Reply>(std::move(*request));
    }

    // One operation. Everything is built before this returns, so the pending operation
    // borrows nothing from its caller (the client is copied: it shares its state).
    template<class Reply>
    Async<Reply> call(Client const& client, Route route, std::initializer_list<std::string_view> ids = {},
        Payload const& payload = {})
    {
        return send<Reply>(client, build(client, route, ids, payload));
    }

}

}
