#pragma once

// The tests' engine: the engine double started through the application's own server
// start, with a scenario written into a private temporary folder, and a client of it.

#include <api/client.hpp>
#include <api/server.hpp>

#include <sdk/blocking.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace qvx_api::testing {

namespace fs = std::filesystem;

// A private folder (0700), removed with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "qvx-api-XXXXXX").native();
        char* made = ::mkdtemp(pattern.data());
        if (!made)
            std::abort();
        m_path = made;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    fs::path const& path() const { return m_path; }

private:
    fs::path m_path;
};

inline void write_file(fs::path const& path, std::string_view text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline fs::path double_path() { return fs::absolute("tools/engine-double/engine-double"); }

struct Double {
    TempDir dir;
    std::optional<server::Server> engine;
    std::optional<Client> client;

    // The scenario as JSON text; the engine's home is dir/home.
    explicit Double(std::string_view scenario, std::vector<std::pair<std::string, std::string>> environment = {})
    {
        write_file(dir.path() / "scenario.json", scenario);
        environment.emplace_back("VELQUIN_DOUBLE_SCENARIO", (dir.path() / "scenario.json").native());
        auto started = server::Server::start_with(
            double_path(), home(), "{}", std::chrono::seconds(30), std::move(environment));
        if (!started) {
            ADD_FAILURE() << started.error().text();
            return;
        }
        engine.emplace(std::move(*started));
        client.emplace(engine->url, engine->token);
    }

    fs::path home() const { return dir.path() / "home"; }
    std::string const& url() const { return engine->url; }

    // Every request the double has seen, oldest first.
    base::json::Array requests() const
    {
        auto const& sdk = client->sdk();
        auto seen = velquin::client::send_blocking(sdk, sdk.client.request(velquin::client::Method::get, "/__double/requests", velquin::client::Directory::omit));
        if (!seen) {
            ADD_FAILURE() << seen.error().display();
            return {};
        }
        return seen->as_array();
    }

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
