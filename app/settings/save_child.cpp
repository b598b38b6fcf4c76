// The settings saver tests' child: saves ever new records of a few megabytes into the
// folder it is given, until it is killed. Each record's pinned ids all carry its round.

#include <app/settings/file.hpp>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    // Its folder is made and filled where it says: a flag in its place (a loop giving every program
    // in the tests' folder --gtest_list_tests) is refused, not made a folder of the working one.
    if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0')
        return 2;
    std::filesystem::path path = std::filesystem::path(argv[1]) / "settings.json";
    for (unsigned round = 1;; ++round) {
        settings::Stored s;
        s.pinned.assign(60000, "session-" + std::to_string(round) + "-" + std::string(40, 'x'));
        if (auto saved = settings::save(s, path); !saved) {
            std::fprintf(stderr, "%s\n", saved.error().text().c_str());
            return 1;
        }
        std::printf("%u\n", round);
        std::fflush(stdout);
    }
}
