#pragma once

// The operation tests' table: one call on a client of the engine double, the request
// the double saw for it, and the outcome as text.

#include <api/client.hpp>
#include <api/double_test_support.hpp>

#include <base/json/codec.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qvx_api::testing {

template<class T> std::string shown(Result<T> const& r)
{
    if (!r)
        return "error: " + r.error().text();
    if constexpr (std::is_void_v<T>)
        return "ok";
    else
        return base::json::to_text(*r);
}

struct OperationCase {
    std::string_view what;
    std::function<std::string(Client const&)> call;
    // "METHOD path {query} body" of the last request; "none" when nothing was sent.
    std::string request;
    // The result as JSON text, "ok", or "error: " and its text, the engine's URL as {url}.
    std::string outcome;
};

inline std::string with_url_named(std::string text, std::string const& url)
{
    for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at))
        text.replace(at, url.size(), "{url}");
    return text;
}

inline void run_operations(Double& engine, Client const& client, std::vector<OperationCase> const& cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t before = engine.requests().size();
        EXPECT_EQ(with_url_named(c.call(client), engine.url()), c.outcome);
        auto seen = engine.requests();
        if (c.request == "none")
            EXPECT_EQ(seen.size(), before);
        else
            EXPECT_EQ(engine.last_request(), c.request);
    }
}

}
