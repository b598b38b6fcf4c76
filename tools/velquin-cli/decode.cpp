/*
 * Reads JSON from standard input into a type looked up by name, then writes the value back out.
 * Both verbs share one routine and differ in the route: straight from the text, or through a
 * parsed JSON value first.
 */
#include "verbs.hpp"

#include <base/json/registry.hpp>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

namespace {

enum class Source { text, value };

int decode(std::span<char const* const> args, Source source)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: velquin-cli decode TYPE < json\n");
        return 2;
    }
    // The name is looked up before stdin is read, so an unknown type exits at once instead of
    // waiting for input.
    auto const* entry = base::json::find_type(args[0]);
    if (!entry) {
        std::fprintf(stderr, "velquin-cli: unknown type %s\n", args[0]);
        return 2;
    }
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::expected<base::json::Value, base::json::ReadError> result;
    if (source == Source::text) {
        result = entry->from_text(input);
    } else {
        auto parsed = base::json::parse(input);
        // Syntax errors join the type's own read errors in result, so both exit with 1.
        result = parsed ? entry->from_value(*parsed) : std::unexpected(parsed.error());
    }
    if (!result) {
        std::printf("%s\n", result.error().text().c_str());
        return 1;
    }
    std::printf("%s\n", base::json::write(*result).c_str());
    return 0;
}

}

int decode_main(std::span<char const* const> args)
{
    return decode(args, Source::text);
}
int decode_value_main(std::span<char const* const> args)
{
    return decode(args, Source::value);
}
