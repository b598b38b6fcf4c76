#pragma once

// The one way tests start the engine double (tools/engine-double): through the SDK's
// launcher, on a scenario, with its home and any file it writes in a private folder.

#include <tests/support/temp_dir.hpp>

#include <sdk/blocking.hpp>

#include <base/json/value.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The double's program; tests run from the source folder.
std::filesystem::path engine_double_program();

class EngineDouble {
public:
    // The scenario as JSON text, written into the private folder; home() is the engine's home.
    explicit EngineDouble(std::string_view scenario, Environment environment = {});
    // A scenario file of the tests' own (tests/testdata).
    static EngineDouble from_file(std::filesystem::path const& scenario, Environment environment = {});
    // No scenario: the double plays its demo.
    static EngineDouble demo(Environment environment = {});

    // False when the start failed; the test has been failed then.
    bool running() const { return m_server.has_value(); }
    std::string base_url() const;
    std::string token() const;
    std::filesystem::path home() const { return m_dir.path() / "home"; }
    TempDir const& dir() const { return m_dir; }
    velquin::blocking::Server& server()
    {
        VERIFY(m_server, "the engine double is not running");
        return *m_server;
    }

    // Every request the double has seen, oldest first, from its log.
    base::json::Array requests() const;

private:
    struct FromFile { };
    EngineDouble(FromFile, std::optional<std::filesystem::path> const& scenario, Environment);
    void start(std::optional<std::filesystem::path> const& scenario, Environment);

    TempDir m_dir;
    std::optional<velquin::blocking::Server> m_server;
};

}
