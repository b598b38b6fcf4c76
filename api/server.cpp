#include <api/server.hpp>

#include <base/json/value.hpp>

#include <cstdlib>

namespace qvx_api::server {

std::optional<std::string> engine_path(std::filesystem::path const& bin, char const* process_path)
{
    if (!bin.native().starts_with('/') || !bin.has_parent_path())
        return std::nullopt;
    std::string folder = bin.parent_path().native();
    if (folder.find(':') != std::string::npos)
        return std::nullopt;
    // Without a PATH of our own the folder stands alone: a trailing empty entry would
    // let the engine run programs from its current folder.
    if (!process_path || !*process_path)
        return folder;
    return folder + ":" + process_path;
}

Result<Server> Server::start_with(std::optional<std::filesystem::path> bin,
    std::optional<std::filesystem::path> home, std::string_view config, std::chrono::nanoseconds timeout,
    std::vector<std::pair<std::string, std::string>> environment)
{
    auto parsed = base::json::parse(config);
    // The text itself may hold provider keys and tokens: only the reader's message.
    if (!parsed)
        return std::unexpected(
            Error(ErrorKind::damaged, "the server config is not JSON", parsed.error().text()));

    velquin::server::ServerOptions options;
    options.hostname = "127.0.0.1";
    options.port = 0;
    options.timeout = timeout;
    options.config = std::move(*parsed);
    for (auto& [name, value] : environment)
        options.environment.emplace_back(std::move(name), std::move(value));
    if (bin) {
        if (auto path = engine_path(*bin, std::getenv("PATH")))
            options.environment.emplace_back("PATH", std::move(*path));
        options.cli = std::move(*bin);
    }
    if (home)
        options.environment.emplace_back("VELQUIN_HOME", home->native());

    auto started = velquin::blocking::Server::start(std::move(options));
    if (!started)
        return std::unexpected(error(started.error()));
    Server out { started->server.base_url(), started->server.token(), started->server.bin(),
        std::move(*started) };
    return out;
}

}
