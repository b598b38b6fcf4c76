// qvx-screens: draws the window's named screens headless from fixture states of the view model,
// each in the light and the dark look, as a PNG and its element list as JSON.
//   qvx-screens --out DIR [--only NAME]...

#include "screen.hpp"

#include <app/model/clock.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

int main(int argc, char** argv)
{
    std::optional<std::filesystem::path> out;
    std::set<std::string> only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            out = argv[++i];
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only.insert(argv[++i]);
        else if (std::strcmp(argv[i], "--list") == 0) {
            for (auto const& s : screens::table())
                std::printf("%s\n", s.name.c_str());
            return 0;
        } else {
            std::fprintf(stderr, "usage: qvx-screens --out DIR [--only NAME]... | --list\n");
            return 2;
        }
    }
    if (!out) {
        std::fprintf(stderr, "usage: qvx-screens --out DIR [--only NAME]... | --list\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(*out, ec);
    if (ec) {
        std::fprintf(stderr, "qvx-screens: cannot make %s: %s\n", out->c_str(), ec.message().c_str());
        return 1;
    }
    // One moment and one zone for every run: "3h ago", "Yesterday" and a schedule's next time read
    // the same on any day and machine (15 June 2026, 12:00 UTC).
    setenv("TZ", "UTC", 1);
    tzset();
    model::fix_clock(1'781'524'800'000.0);
    int drawn = 0;
    for (auto const& screen : screens::table()) {
        if (!only.empty() && !only.contains(screen.name))
            continue;
        for (auto look : { screens::Look::light, screens::Look::dark }) {
            auto result = screens::render(screen, look, out);
            for (auto const& o : result.overflows)
                std::fprintf(stderr, "qvx-screens: %s-%s: \"%s\" overflows its box\n", screen.name.c_str(),
                    std::string(screens::name(look)).c_str(), o.text.c_str());
            ++drawn;
        }
    }
    std::printf("%d screens in %s\n", drawn, out->c_str());
    return 0;
}
