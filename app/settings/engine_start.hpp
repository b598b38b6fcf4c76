#pragma once

// Which engine the application starts, with which home, configuration and environment,
// and the start itself. The thread that posts the outcome to the UI thread is
// start_engine (engine_thread.cpp).

#include <app/model/catalogues.hpp>
#include <app/model/engine.hpp>

#include <api/client.hpp>
#include <api/server.hpp>

#include <base/error.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// The executable's folder, then "Resources" beside it; nothing for a path without a folder.
std::vector<std::filesystem::path> resource_dirs(std::filesystem::path const& exe);
bool has_avx2();

struct Choice {
    Source source = Source::installed;
    std::optional<std::filesystem::path> path;
};

// `cli_bin`: QVX_CLI_BIN (empty counts as unset); `exe`: where the bundled engine is looked for.
Choice choose(
    std::optional<std::string> const& cli_bin, std::optional<std::filesystem::path> const& exe, bool avx2);

// VELQUIN_HOME trimmed and made absolute; else, for a bundled engine, "engine" in the
// configuration folder, created owner-only on first use; else none.
std::optional<std::filesystem::path> home_for(Source, std::optional<std::string> const& velquin_home,
    std::optional<std::filesystem::path> const& config_dir);

// QVX_SERVER_CONFIG verbatim when set and valid UTF-8, else "{}".
std::string config_text(char const* server_config);
// ("VELQUIN_DISABLE_CONTEXT_ENGINE", "1") unless the variable is set at all.
std::vector<std::pair<std::string, std::string>> extra_environment(char const* disable_context_engine);

struct Started {
    qvx_api::server::Server server;
    qvx_api::Client client;
    model::Engine engine;
    std::optional<std::filesystem::path> store_folder;
    std::optional<std::string> mark; // in the engine's environment (engine_record.hpp)
};
struct Failed {
    base::Error error;
    model::Engine engine;
};

// Everything the start thread does but report: choice, home, configuration, the blocking
// start (20 s at most) and the client. Reads the environment.
std::expected<Started, Failed> start();

}
