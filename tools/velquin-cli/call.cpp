// call METHOD PATH: the untyped send; prints the reply as compact JSON.

#include "engine_args.hpp"
#include "verbs.hpp"

#include <sdk/blocking.hpp>

#include <cstdio>
#include <cstring>

// Sends one request built from the command line and prints the reply as JSON. Options are read
// first, then the client is made, then the body is parsed, so a client that cannot be made is
// reported before a malformed body. Usage mistakes and bad JSON go to stderr with exit code 2;
// client and request errors go to stdout with 1.
int call_main(std::span<char const* const> args)
{
    auto usage = [] {
        std::fprintf(stderr,
            "usage: velquin-cli call METHOD PATH --base URL --token T [--directory DIR] [--no-directory] "
            "[--body JSON]\n");
        return 2;
    };
    EngineArgs engine;
    std::vector<std::string_view> positional;
    std::optional<std::string> directory, body;
    auto directory_pair = velquin::client::Directory::send;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        // take() leaves i on the option's value, and the loop's ++i then steps past it: with
        // --base U GET, i goes 0, 1, 2.
        if (engine.take(args, i))
            continue;
        // An option that comes last without its value fails this test and reaches the -- branch,
        // which prints the usage.
        if (a == "--directory" && i + 1 < args.size())
            directory = args[++i];
        else if (a == "--body" && i + 1 < args.size())
            body = args[++i];
        else if (a == "--no-directory")
            directory_pair = velquin::client::Directory::omit;
        else if (a.starts_with("--"))
            return usage();
        else
            positional.push_back(a);
    }
    if (positional.size() != 2 || !engine.complete())
        return usage();
    using velquin::client::Method;
    constexpr std::pair<std::string_view, Method> methods[] = {
        { "GET", Method::get },
        { "POST", Method::post },
        { "PUT", Method::put },
        { "PATCH", Method::patch },
        { "DELETE", Method::delete_ },
    };
    // The comparison is exact, so a lowercase get finds no row and ends in the usage text.
    auto m = std::find_if(
        std::begin(methods), std::end(methods), [&](auto const& p) { return p.first == positional[0]; });
    if (m == std::end(methods))
        return usage();

    velquin::client::Client async(engine.base, engine.token);
    if (directory)
        async = async.with_directory(*directory);
    auto client = velquin::blocking::Client::from_async(std::move(async));
    if (!client) {
        std::printf("%s\n", client.error().display().c_str());
        return 1;
    }
    auto request = client->client.request(m->second, positional[1], directory_pair);
    if (body) {
        auto parsed = base::json::parse(*body);
        if (!parsed) {
            std::fprintf(stderr, "velquin-cli: --body is not JSON: %s\n", parsed.error().text().c_str());
            return 2;
        }
        request.json(*parsed);
    }
    auto reply = velquin::client::send_blocking(*client, std::move(request));
    if (!reply) {
        std::printf("%s\n", reply.error().display().c_str());
        return 1;
    }
    std::printf("%s\n", base::json::write(*reply).c_str());
    return 0;
}
