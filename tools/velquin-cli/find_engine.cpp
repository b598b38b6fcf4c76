// find-engine: which engine the launcher would start, without starting it. Prints the
// executable's path and exits 0, or prints why there is none and exits 1.

#include "verbs.hpp"

#include <sdk/server.hpp>

#include <cstdio>

int find_engine_main(std::span<char const* const> args)
{
    std::optional<std::filesystem::path> bin;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (std::string_view(args[i]) == "--bin" && i + 1 < args.size()) {
            bin = args[++i];
            continue;
        }
        std::fprintf(stderr, "usage: velquin-cli find-engine [--bin PATH]\n");
        return 2;
    }
    auto found = velquin::server::find_engine(bin);
    if (!found) {
        std::printf("%s\n", found.error().display().c_str());
        return 1;
    }
    std::printf("%s\n", found->c_str());
    return 0;
}
