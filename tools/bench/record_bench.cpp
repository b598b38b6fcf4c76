// Reading records from text against parsing the same bytes into a bare JSON value.

#include "ratio_reporter.hpp"

#include <base/json/record.hpp>

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <random>

namespace bench {

struct Time {
    double created = 0;
    std::optional<double> completed;
};
BASE_JSON_DECLARE(Time);
BASE_JSON_RECORD(Time, "BenchTime",
    base::json::key("created", &Time::created, base::json::required),
    base::json::key("completed", &Time::completed, base::json::optional))

struct Row {
    std::string id;
    std::string session_id;
    std::string title;
    std::string directory;
    std::string version;
    std::int64_t index = 0;
    double cost = 0;
    bool pinned = false;
    std::optional<std::string> parent_id;
    Time time;
    std::vector<std::string> tags;
    double tokens = 0;
};
BASE_JSON_DECLARE(Row);
BASE_JSON_RECORD(Row, "BenchRow",
    base::json::key("id", &Row::id, base::json::required),
    base::json::key("sessionID", &Row::session_id, base::json::required),
    base::json::key("title", &Row::title, base::json::required),
    base::json::key("directory", &Row::directory, base::json::required),
    base::json::key("version", &Row::version, base::json::required),
    base::json::key("index", &Row::index, base::json::required),
    base::json::key("cost", &Row::cost, base::json::required),
    base::json::key("pinned", &Row::pinned, base::json::required),
    base::json::key("parentID", &Row::parent_id, base::json::optional),
    base::json::key("time", &Row::time, base::json::required),
    base::json::key("tags", &Row::tags, base::json::required),
    base::json::key("tokens", &Row::tokens, base::json::required))

}

namespace {

std::string const& sample()
{
    static std::string const text = [] {
        std::mt19937 random(1);
        std::vector<bench::Row> rows;
        std::size_t size = 0;
        for (int i = 0; size < (1 << 20); ++i) {
            bench::Row row;
            row.id = "ses_" + std::to_string(random());
            row.session_id = "ses_" + std::to_string(random());
            row.title = "Fix the flaky test in module " + std::to_string(i % 97) + " \"quickly\"";
            row.directory = "/home/dev/projects/app-" + std::to_string(i % 13);
            row.version = "1.4." + std::to_string(i % 10);
            row.index = i;
            row.cost = (random() % 100000) / 1000.0;
            row.pinned = i % 3 == 0;
            if (i % 2 == 0)
                row.parent_id = "ses_" + std::to_string(random());
            row.time = { 1.7e12 + i, i % 4 ? std::optional<double>(1.7e12 + i + 5000) : std::nullopt };
            row.tags = { "alpha", "beta-" + std::to_string(i % 5) };
            row.tokens = static_cast<double>(random() % 200000);
            size += base::json::to_text(row).size() + 1;
            rows.push_back(std::move(row));
        }
        return base::json::to_text(rows);
    }();
    return text;
}

void parse_into_value(benchmark::State& state)
{
    auto const& text = sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(boost::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parse_with_our_reader(benchmark::State& state)
{
    auto const& text = sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(base::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void read_into_records(benchmark::State& state)
{
    auto const& text = sample();
    for (auto _ : state) {
        auto rows = base::json::read<std::vector<bench::Row>>(text);
        if (!rows)
            state.SkipWithError(rows.error().text().c_str());
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}

BENCHMARK(parse_into_value)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_with_our_reader)->Unit(benchmark::kMillisecond);
BENCHMARK(read_into_records)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return run_and_report_ratios(argc, argv, {
        { "records / bare value", "read_into_records", "parse_into_value", 2.5 },
        { "our value / bare value", "parse_with_our_reader", "parse_into_value", 0 },
    });
}
