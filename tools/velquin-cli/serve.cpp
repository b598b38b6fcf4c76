// serve: starts an engine through the launcher, prints its base URL, and stops it when
// standard input closes. The token is never printed.

#include "verbs.hpp"

#include <sdk/blocking.hpp>

#include <cstdio>
#include <unistd.h>

int serve_main(std::span<char const* const> args)
{
    velquin::server::ServerOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (std::string_view(args[i]) == "--bin" && i + 1 < args.size()) {
            options.cli = args[++i];
            continue;
        }
        std::fprintf(stderr, "usage: velquin-cli serve [--bin PATH]\n");
        return 2;
    }
    auto server = velquin::blocking::Server::start(std::move(options));
    if (!server) {
        std::printf("%s\n", server.error().display().c_str());
        return 1;
    }
    std::printf("%s\n", server->server.base_url().c_str());
    std::fflush(stdout);
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) { }
    return 0;
}
