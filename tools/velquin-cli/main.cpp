// velquin-cli: a probe of the engine SDK, for end-to-end tests and for debugging
// against an engine.

#include "verbs.hpp"

#include <cstdio>
#include <cstring>

namespace {

// Runs the verb named by the first argument and returns its exit code. One table holds each verb's
// name, handler and help line, so a new row is enough for both dispatch and the usage text;
// without a match the usage goes to stderr with code 2.
struct Entry {
    char const* name;
    Verb run;
    char const* usage;
};

constexpr Entry verbs[] = {
    { "decode", decode_main, "decode TYPE            read stdin as JSON text into TYPE and write it back" },
    { "decode-value", decode_value_main, "decode-value TYPE      the same, through a parsed JSON value" },
    { "call", call_main,
        "call METHOD PATH       the untyped send (--base URL --token T [--directory DIR] [--no-directory] "
        "[--body JSON])" },
    { "events", events_main,
        "events                 follow the global event stream (--base URL --token T [--last-event-id ID])" },
    { "find-engine", find_engine_main,
        "find-engine [--bin PATH]  the engine serve would start, or why there is none" },
    { "serve", serve_main,
        "serve [--bin PATH]     start an engine, print its URL, stop it when stdin closes" },
};

int usage()
{
    std::fprintf(stderr, "usage: velquin-cli VERB ...\n");
    for (auto const& v : verbs)
        std::fprintf(stderr, "  %s\n", v.usage);
    return 2;
}

}

int main(int argc, char** argv)
{
    // This check makes argv[1] present and keeps argc - 2 below from going negative.
    if (argc < 2)
        return usage();
    // For velquin-cli decode T, argc is 3 and the verb gets a span of one argument, T.
    for (auto const& v : verbs)
        if (std::strcmp(argv[1], v.name) == 0)
            return v.run(std::span<char const* const>(argv + 2, argc - 2));
    return usage();
}
