/*
 * Starts the engine double through the SDK's blocking launcher and reads back the requests it has
 * logged. Each way to construct one ends in start(), which fills m_server only on success. A
 * failed start marks the test as failed but does not stop it, so the accessors also have to work
 * without a server.
 */
#include <tests/support/engine_double.hpp>

#include <gtest/gtest.h>

namespace test_support {

namespace fs = std::filesystem;

fs::path engine_double_program()
{
    return fs::absolute("tools/engine-double/engine-double");
}

EngineDouble::EngineDouble(std::string_view scenario, Environment environment)
{
    start(m_dir.write("scenario.json", scenario), std::move(environment));
}

EngineDouble::EngineDouble(FromFile, std::optional<fs::path> const& scenario, Environment environment)
{
    // Resolved against this process's current folder, so the path in the environment does not
    // depend on the engine's own.
    start(scenario ? std::optional(fs::absolute(*scenario)) : std::nullopt, std::move(environment));
}

EngineDouble EngineDouble::from_file(fs::path const& scenario, Environment environment)
{
    return EngineDouble(FromFile {}, scenario, std::move(environment));
}

EngineDouble EngineDouble::demo(Environment environment)
{
    return EngineDouble(FromFile {}, std::nullopt, std::move(environment));
}

void EngineDouble::start(std::optional<fs::path> const& scenario, Environment environment)
{
    velquin::server::ServerOptions o;
    o.cli = engine_double_program();
    o.environment = { { "VELQUIN_HOME", home().native() } };
    if (scenario)
        o.environment.emplace_back("VELQUIN_DOUBLE_SCENARIO", scenario->native());
    // The caller's pairs follow the defaults and do not replace them here, so a repeated name is
    // passed on twice.
    for (auto& [name, value] : environment)
        o.environment.emplace_back(std::move(name), std::move(value));
    o.timeout = std::chrono::seconds(30);
    auto started = velquin::blocking::Server::start(std::move(o));
    if (!started) {
        ADD_FAILURE() << "the engine double did not start: " << started.error().display();
        return;
    }
    m_server.emplace(std::move(*started));
}

std::string EngineDouble::base_url() const
{
    return m_server ? m_server->server.base_url() : "http://127.0.0.1:1";
}

std::string EngineDouble::token() const
{
    return m_server ? m_server->server.token() : "t";
}

base::json::Array EngineDouble::requests() const
{
    // The failed start has been reported already, so this adds no second failure; a failed request
    // below does add one.
    if (!m_server)
        return {};
    velquin::blocking::Client client { velquin::client::Client(base_url(), token()), m_server->runtime };
    auto seen = velquin::client::send_blocking(client,
        client.client.request(
            velquin::client::Method::get, "/__double/requests", velquin::client::Directory::omit));
    if (!seen) {
        ADD_FAILURE() << "the engine double's log: " << seen.error().display();
        return {};
    }
    return seen->as_array();
}

}
