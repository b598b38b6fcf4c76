// Reading sessions from text against parsing the same bytes into a bare JSON value.

#include "report.hpp"

#include <sdk/types/session.hpp>

#include <base/json/codec.hpp>

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <random>

namespace {

namespace json = base::json;

// About 1 MB of sessions as the session list reply sends them: most with a summary,
// some with changed files, share links, permission rules and revert points.
std::string const& sample()
{
    // Built once, at the first call, so the three cases all parse the same bytes.
    static std::string const text = [] {
        // The fixed seed gives the same text in each run. Ids, counts and costs draw from this one
        // generator, so an added draw changes the values drawn after it.
        std::mt19937 random(1);
        auto id = [&](char const* prefix) { return std::string(prefix) + std::to_string(random()); };
        json::Array sessions;
        std::size_t size = 0;
        // Sessions are added until their counted size reaches 1,048,576 bytes. Remainders of i
        // pick the optional fields: session 0 has a parent, a summary with diffs, a share link, an
        // archived time and a revert point but no rules, while session 1 has rules and none of the
        // others.
        for (int i = 0; size < (1 << 20); ++i) {
            json::Object s;
            s["id"] = id("ses_");
            s["projectID"] = id("prj_");
            s["directory"] = "/home/dev/projects/app-" + std::to_string(i % 13);
            if (i % 3 == 0)
                s["parentID"] = id("ses_");
            if (i % 2 == 0) {
                json::Object summary;
                summary["additions"] = static_cast<double>(random() % 500);
                summary["deletions"] = static_cast<double>(random() % 200);
                summary["files"] = static_cast<double>(1 + random() % 9);
                // Multiples of 4 are half of the even sessions, so every second summary carries
                // diffs.
                if (i % 4 == 0) {
                    json::Array diffs;
                    for (int d = 0; d < 2; ++d) {
                        json::Object diff;
                        diff["file"] = "src/module_" + std::to_string(d) + ".cpp";
                        diff["before"] = "int f() {\n    return " + std::to_string(d) + ";\n}\n";
                        diff["after"] = "int f() {\n    return \"" + std::to_string(d + 1) + "\";\n}\n";
                        diff["additions"] = 1.0;
                        diff["deletions"] = 1.0;
                        diffs.push_back(std::move(diff));
                    }
                    summary["diffs"] = std::move(diffs);
                }
                s["summary"] = std::move(summary);
            }
            if (i % 5 == 0)
                s["share"] = json::Object { { "url", "https://share.example/s/" + id("") } };
            // The inner quotes have to be escaped in the JSON, so the parsers also meet strings
            // they cannot take over byte for byte.
            s["title"] = "Fix the flaky test in module " + std::to_string(i % 97) + " \"quickly\"";
            s["version"] = "1.4." + std::to_string(i % 10);
            json::Object time;
            // Session 7, for example, gets created 1700000000007, updated 1700000005007 and
            // archived 1700000009007, whole numbers a double holds exactly.
            time["created"] = 1.7e12 + i;
            time["updated"] = 1.7e12 + i + 5000;
            if (i % 7 == 0)
                time["archived"] = 1.7e12 + i + 9000;
            s["time"] = std::move(time);
            // From 0 to 99.999 in steps of 0.001, so the numbers read include fractions.
            s["cost"] = (random() % 100000) / 1000.0;
            if (i % 3 == 1) {
                json::Array rules;
                rules.push_back(
                    json::Object { { "permission", "bash" }, { "pattern", "git *" }, { "action", "allow" } });
                rules.push_back(
                    json::Object { { "permission", "edit" }, { "pattern", "*" }, { "action", "ask" } });
                s["permission"] = std::move(rules);
                s["permissionMode"] = "acceptEdits";
            }
            if (i % 11 == 0)
                s["revert"] = json::Object { { "messageID", id("msg_") }, { "partID", id("prt_") },
                    { "snapshot", "4b825dc" } };
            json::Value v = std::move(s);
            // Measured before v is moved into the array; the extra 1 stands for the comma between
            // elements.
            size += json::write(v).size() + 1;
            sessions.push_back(std::move(v));
        }
        return json::write(json::Value(std::move(sessions)));
    }();
    return text;
}

void parse_into_value(benchmark::State& state)
{
    // Fetched ahead of the loop, so that building the sample is not timed.
    auto const& text = sample();
    // The parsed value is a temporary, so freeing it falls inside the timed iteration as well.
    for (auto _ : state)
        benchmark::DoNotOptimize(boost::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parse_with_our_reader(benchmark::State& state)
{
    auto const& text = sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void read_into_sessions(benchmark::State& state)
{
    auto const& text = sample();
    for (auto _ : state) {
        auto sessions = json::read<std::vector<velquin::types::Session>>(text);
        // A failed read ends the loop after this iteration, and run_benchmarks turns the message
        // into a fault, so the program exits with 2 instead of giving a ratio.
        if (!sessions)
            state.SkipWithError(sessions.error().text().c_str());
        benchmark::DoNotOptimize(sessions);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}

// The function names registered here are the keys main's pairs look up: a rename has to be made in
// both places, or the ratio is silently left out.
BENCHMARK(parse_into_value)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_with_our_reader)->Unit(benchmark::kMillisecond);
BENCHMARK(read_into_sessions)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    // Only the first pair is judged: 10 ms against 4 ms is 2.5 and still within. The second, with
    // limit 0, is just printed.
    return bench::run_benchmarks(report, argc, argv,
        {
            { "sessions / bare value", "read_into_sessions", "parse_into_value", 2.5 },
            { "our value / bare value", "parse_with_our_reader", "parse_into_value", 0 },
        });
}
