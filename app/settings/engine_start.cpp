/*
 * Picks the velquin program to run and the home, configuration and environment it gets, then
 * launches it and waits for the outcome. start() reads the environment and hands the values to
 * small functions that take them as arguments, so their rules can be tried without a launch. The
 * Source that choose returns decides whether home_for may make a default home, so the choice comes
 * first. Success and failure both carry a model::Engine that describes what was tried.
 */
#include <app/settings/engine_record.hpp>
#include <app/settings/engine_start.hpp>
#include <app/settings/file.hpp>

#include <api/store.hpp>
#include <base/cpu.hpp>
#include <base/program.hpp>
#include <base/text.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

    namespace fs = std::filesystem;

    std::optional<std::string> env(char const* name)
    {
        if (char const* v = std::getenv(name))
            return std::string(v);
        return std::nullopt;
    }

    std::string text_of(fs::path const& p)
    {
        // A path is raw bytes and need not be UTF-8, so this text may differ from it: it goes into
        // the description, while the launch gets the path itself.
        return base::text::lossy_utf8(p.native());
    }

    bool regular_file(fs::path const& p)
    {
        struct stat st { };
        // stat follows links, so a link to a regular file counts; a folder or a failed call does
        // not.
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    // The engine home made on first use: owner-only, since it holds the engine's data.
    void make_home(fs::path const& home)
    {
        std::error_code ec;
        fs::create_directories(home, ec);
        if (ec) {
            std::fprintf(
                stderr, "engine: cannot create the engine home %s: %s\n", home.c_str(), ec.message().c_str());
            // The failure is told and no more: home_for still returns the path and the launch goes
            // ahead with it.
            return;
        }
        int rc;
        // create_directories leaves the mode to the umask, so the home is narrowed afterwards;
        // parents made on the way keep theirs.
        while ((rc = ::chmod(home.c_str(), 0700)) != 0 && errno == EINTR) { }
        if (rc != 0)
            std::fprintf(stderr, "engine: cannot make the engine home %s private: %s\n", home.c_str(),
                std::strerror(errno));
    }

}

std::vector<fs::path> resource_dirs(fs::path const& exe)
{
    std::vector<fs::path> out;
    if (!exe.has_parent_path())
        return out;
    auto folder = exe.parent_path();
    out.push_back(folder);
    // "/opt/bin/app" gives "/opt/bin" and "/opt/Resources". For "/app" the folder is "/", which is
    // its own parent, so the second test keeps "/Resources" out.
    if (folder.has_parent_path() && folder.parent_path() != folder)
        out.push_back(folder.parent_path() / "Resources");
    return out;
}

bool has_avx2()
{
    return base::cpu::features().avx2;
}

Choice choose(std::optional<std::string> const& cli_bin, std::optional<fs::path> const& exe, bool avx2)
{
    // Taken as it stands, neither trimmed nor looked up on disk; a wrong path shows up as a failed
    // start.
    if (cli_bin && !cli_bin->empty())
        return { Source::env, fs::path(*cli_bin) };
    if (!exe)
        return {};
    std::vector<std::string_view> platforms;
    if (avx2)
        platforms.push_back("linux-x64");
    platforms.push_back("linux-x64-baseline");
    auto folders = resource_dirs(*exe);
    // The platform is the outer loop, so a linux-x64 build in "Resources" wins over a baseline
    // build in the executable's own folder.
    for (auto platform : platforms)
        for (auto const& folder : folders) {
            auto candidate = folder / "cli" / platform / "velquin";
            if (regular_file(candidate))
                return { Source::bundled, candidate };
        }
    // Source::installed without a path: finding the program is left to the launcher.
    return {};
}

std::optional<fs::path> home_for(
    Source source, std::optional<std::string> const& velquin_home, std::optional<fs::path> const& config_dir)
{
    if (velquin_home) {
        auto trimmed = std::string(base::text::trim(base::text::lossy_utf8(*velquin_home)));
        // A value of nothing but blanks falls through to the default, as if unset.
        if (!trimmed.empty()) {
            std::error_code ec;
            auto absolute = fs::absolute(trimmed, ec);
            return ec ? fs::path(trimmed) : absolute;
        }
    }
    if (source != Source::bundled || !config_dir)
        return std::nullopt;
    auto home = *config_dir / "engine";
    std::error_code ec;
    // The link itself is looked at, so a link that leads nowhere counts as present and is left
    // alone. A home that exists keeps the mode its owner gave it.
    auto status = fs::symlink_status(home, ec);
    if (ec || status.type() == fs::file_type::not_found)
        make_home(home);
    return home;
}

std::string config_text(char const* server_config)
{
    // The encoding is checked here, not the JSON; malformed JSON comes back as an error from the
    // start.
    if (server_config && base::text::is_valid_utf8(server_config))
        return server_config;
    return "{}";
}

std::vector<std::pair<std::string, std::string>> extra_environment(char const* disable_context_engine)
{
    if (disable_context_engine)
        return {};
    return { { "VELQUIN_DISABLE_CONTEXT_ENGINE", "1" } };
}

std::expected<Started, Failed> start()
{
    auto choice = choose(env("QVX_CLI_BIN"), base::app_exe(), has_avx2());
    auto home = home_for(choice.source, env("VELQUIN_HOME"), settings::app_dir());
    model::Engine described { choice.source, {}, home ? std::optional(text_of(*home)) : std::nullopt };

    auto environment = extra_environment(std::getenv("VELQUIN_DISABLE_CONTEXT_ENGINE"));
    // Carried by the engine and what it starts, so that a later window knows them (engine_record.hpp).
    auto mark = new_mark();
    // Without a mark the engine still starts, but start_engine then writes no record of it, so a
    // later window cannot find it.
    if (mark)
        environment.emplace_back(mark_variable, *mark);
    auto started = qvx_api::server::Server::start_with(choice.path, home,
        config_text(std::getenv("QVX_SERVER_CONFIG")), std::chrono::seconds(20), std::move(environment));
    if (!started) {
        auto error = std::move(started).error();
        // The launcher found nothing to run: no engine build, no CLI, or a program that is not there.
        if (!choice.path && error.is(base::ErrorKind::not_found))
            error = base::Error(base::ErrorKind::not_found, {},
                "This copy of the app has no velquin engine built in, and no velquin CLI is installed. "
                "Install the app from a release package, or install the CLI. ("
                    + error.text() + ")");
        if (choice.path)
            described.path = text_of(*choice.path);
        return std::unexpected(Failed { std::move(error), std::move(described) });
    }
    // The program that really runs, which for an installed engine is not known before the launcher
    // has found it.
    described.path = text_of(started->bin);
    // Built while `started` still holds the url and token; the return below moves it away.
    auto client = qvx_api::Client(started->url, started->token);
    auto data = qvx_api::store::engine_dir(home, "XDG_DATA_HOME", { ".local", "share" });
    std::optional<fs::path> store;
    if (data)
        store = *data / "storage";
    return Started { std::move(*started), std::move(client), std::move(described), std::move(store),
        std::move(mark) };
}

}
