#pragma once

// The API tests' engines over loopback: the engine double process, which answers from a
// scenario and logs what it received, and a raw server for replies no engine would send
// (a body cut off). Both give what they received as request line, content type and body.

#include <sdk/blocking.hpp>
#include <sdk/gen/api/frame.hpp>

#include <base/json/value.hpp>

#include <tests/support/engine_double.hpp>
#include <tests/support/raw_server.hpp>
#include <tests/support/run.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace api_test {

using velquin::api::Async;
using velquin::api::Client;
using velquin::error::Error;

struct Received {
    std::string line; // "POST /session?directory=%2Fw"
    std::string content_type; // "<none>" when absent
    std::optional<std::string> body;
};

class Engine {
public:
    Engine()
        : m_state(std::make_shared<State>())
        , m_server([state = m_state](test_support::Connection& c, int) {
            for (;;) {
                auto request = c.read_request();
                if (request.empty())
                    return;
                std::string reply;
                bool close = false;
                {
                    std::lock_guard lock(state->mutex);
                    state->received.push_back(request);
                    reply = state->reply;
                    close = state->close;
                }
                c.send(reply);
                if (close)
                    return;
            }
        })
    {
    }

    std::string base_url() const { return m_server.base_url(); }
    // Every later request is answered with this status and body.
    void answer(int status, std::string_view body, std::string_view extra_headers = "")
    {
        std::lock_guard lock(m_state->mutex);
        m_state->reply = test_support::RawServer::reply(status, body, extra_headers);
        m_state->close = false;
    }
    // Bytes as they are; the connection closes after them (a reply cut off needs that).
    void answer_raw(std::string bytes)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->reply = std::move(bytes);
        m_state->close = true;
    }
    std::size_t count() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->received.size();
    }
    // The last request received, split up; nothing when none came.
    std::optional<Received> last() const
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->received.empty())
            return std::nullopt;
        return split(m_state->received.back());
    }

    static Received split(std::string const& request)
    {
        Received r;
        auto head_end = request.find("\r\n\r\n");
        std::string head = request.substr(0, head_end);
        r.line = head.substr(0, head.find("\r\n"));
        if (auto v = r.line.rfind(" HTTP/1.1"); v != std::string::npos)
            r.line.resize(v);
        r.content_type = "<none>";
        if (auto at = head.find("\r\nContent-Type: "); at != std::string::npos) {
            at += 16;
            r.content_type = head.substr(at, head.find("\r\n", at) - at);
        }
        if (head_end != std::string::npos && head_end + 4 < request.size())
            r.body = request.substr(head_end + 4);
        return r;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> received;
        std::string reply = test_support::RawServer::reply(200, "");
        bool close = false;
    };
    std::shared_ptr<State> m_state;
    test_support::RawServer m_server;
};

// The outcome of an operation as one text: the reply written back as JSON ("nothing"
// for none), or the error's kind and, for a refusal, its message.
template<class T> Async<std::string> shown(Async<T> operation)
{
    auto result = co_await std::move(operation);
    if (!result)
        co_return std::unexpected(std::move(result).error());
    if constexpr (std::is_void_v<T>)
        co_return std::string("nothing");
    else
        co_return base::json::to_text(*result);
}

inline std::string outcome(velquin::api::Result<std::string> const& r)
{
    if (r)
        return *r;
    auto const& e = r.error();
    if (auto const* s = e.get_if<Error::Status>())
        return "Status: " + s->error.message;
    if (e.is<Error::Decode>())
        return "Decode";
    if (e.is<Error::Request>())
        return "Request";
    if (e.is<Error::Transport>())
        return "Transport";
    if (e.is<Error::Truncated>())
        return "Truncated";
    return e.debug();
}

// The engine double (tools/engine-double) started with a scenario of routes; what it
// received comes back from its request log.
class Double {
public:
    explicit Double(boost::json::array routes)
        : m_engine(base::json::write(boost::json::object { { "routes", std::move(routes) } }))
    {
    }

    Client client() const { return Client(m_engine.base_url(), m_engine.token()); }
    // Every request the double received, in arrival order.
    std::vector<Received> received() const
    {
        std::vector<Received> out;
        for (auto const& v : m_engine.requests()) {
            auto const& r = v.as_object();
            Received got;
            got.line = std::string(r.at("method").as_string()) + " " + std::string(r.at("path").as_string());
            if (r.at("rawQuery").is_string())
                got.line += "?" + std::string(r.at("rawQuery").as_string());
            got.content_type
                = r.at("contentType").is_string() ? std::string(r.at("contentType").as_string()) : "<none>";
            if (auto const& body = r.at("body").as_string(); !body.empty())
                got.body = std::string(body);
            out.push_back(std::move(got));
        }
        return out;
    }

    // A route for one request line ("POST /x?a=1") that answers with this status and
    // these bytes as the body: once, or every time.
    static boost::json::object route(
        std::string_view line, int status, std::string_view reply, bool once = true)
    {
        auto space = line.find(' ');
        auto target = line.substr(space + 1);
        auto mark = target.find('?');
        boost::json::object route { { "method", line.substr(0, space) }, { "path", target.substr(0, mark) },
            { "status", status }, { "raw", reply }, { "once", once } };
        route["query"] = mark == std::string_view::npos ? boost::json::value(nullptr)
                                                        : boost::json::value(target.substr(mark + 1));
        return route;
    }

private:
    test_support::EngineDouble m_engine;
};

// One operation of a group table: what it must send for a client working in /w, the
// reply the engine gives, and what the operation must make of it.
struct Case {
    char const* name;
    std::function<Async<std::string>(Client const&)> call;
    std::string line;
    std::optional<std::string> body; // JSON text; nothing means no body and no Content-Type
    std::string reply;
    std::string result;
    int status = 200;
};

// Runs the table against one engine double that answers each case in turn, then holds
// each case to what the double received for it.
inline void check(std::vector<Case> const& cases)
{
    boost::json::array routes;
    for (auto const& c : cases)
        routes.push_back(Double::route(c.line, c.status, c.reply));
    Double engine(std::move(routes));
    Client client = engine.client().with_directory("/w");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(test_support::run(c.call(client))), c.result);
    }
    auto got = engine.received();
    ASSERT_EQ(got.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(got[i].line, c.line);
        EXPECT_EQ(got[i].body, c.body);
        EXPECT_EQ(got[i].content_type, c.body ? "application/json" : "<none>");
    }
}

}
