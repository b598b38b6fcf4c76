#pragma once

// The API tests' engine: the tests' engine double and an application client of it.

#include <api/client.hpp>

#include <base/json/value.hpp>

#include <tests/support/engine_double.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace qvx_api::testing {

namespace fs = std::filesystem;

struct Double {
    test_support::EngineDouble engine;
    std::optional<Client> client;

    // The scenario as JSON text; the engine's home is home().
    explicit Double(std::string_view scenario, test_support::Environment environment = {})
        : engine(scenario, std::move(environment))
    {
        if (engine.running())
            client.emplace(engine.base_url(), engine.token());
    }

    fs::path home() const { return engine.home(); }
    std::string url() const { return engine.base_url(); }

    // Every request the double has seen, oldest first.
    base::json::Array requests() const { return engine.requests(); }

    // The last request seen, written compactly as {method, path, query, body}.
    std::string last_request() const
    {
        auto seen = requests();
        if (seen.empty())
            return "none";
        auto const& r = seen.back().as_object();
        return std::string(r.at("method").as_string()) + " " + std::string(r.at("path").as_string()) + " "
            + base::json::write(r.at("query")) + " " + std::string(r.at("body").as_string());
    }
};

}
