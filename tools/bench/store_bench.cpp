// Reading a session's stored messages (2,000 messages of 10 parts each) against
// reading the same files' bytes with no JSON work.

#include "report.hpp"

#include <api/store.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The tree is built from this count and read_messages checks its result against it, so the two
// stay in step.
constexpr int message_count = 2000;
constexpr int parts_per_message = 10;

// The storage tree, written once into a private folder that main removes.
fs::path const& storage()
{
    // The static's initialiser runs once, on the first call, and later calls return the same path.
    // Both benchmarks call this before their timed loop, so writing the 22,000 files is not
    // measured.
    static fs::path const root = [] {
        std::string pattern = (fs::temp_directory_path() / "qvx-store-bench-XXXXXX").native();
        // mkdtemp fills in the X's inside the string's own buffer, so from here on pattern holds
        // the name of the folder it made.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        fs::path dir = pattern;
        fs::create_directories(dir / "storage/message/ses_1");
        char id[32];
        for (int m = 0; m < message_count; ++m) {
            // The id names the message's file and also the folder of its parts: message 7 gives
            // msg_000007.json and part/msg_000007.
            std::snprintf(id, sizeof id, "msg_%06d", m);
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement.
            std::ofstream(dir / "storage/message/ses_1" / (std::string(id) + ".json"))
                << R"({"id":")" << id << R"(","sessionID":"ses_1","role":")" << (m % 2 ? "assistant" : "user")
                << R"(","time":{"created":1700000000000,"completed":1700000004321},"modelID":"model-large",)"
                << R"("providerID":"provider","cost":0.0123,"tokens":{"input":1200,"output":340,"reasoning":0,)"
                << R"("cache":{"read":1000,"write":0}}})";
            fs::path parts = dir / "storage/part" / id;
            fs::create_directories(parts);
            for (int p = 0; p < parts_per_message; ++p) {
                char pid[40];
                std::snprintf(pid, sizeof pid, "prt_%06d_%02d", m, p);
                std::ofstream(parts / (std::string(pid) + ".json"))
                    << R"({"id":")" << pid << R"(","sessionID":"ses_1","messageID":")" << id
                    << R"(","type":"text","text":"Here is the change to the parser: it now keeps partial lines )"
                    << R"(between chunks and hands complete events to the sink.\n\n```cpp\nint f() { return 1; }\n```",)"
                    << R"("time":{"start":1700000000100,"end":1700000000900}})";
            }
        }
        return dir / "storage";
    }();
    return root;
}

void read_messages(benchmark::State& state)
{
    auto const& root = storage();
    for (auto _ : state) {
        auto read = qvx_api::store::local_messages(root, "ses_1", std::nullopt);
        // A read that came back short would pass for a fast one, so a wrong number of messages is
        // reported as an error. Parts are not counted here.
        if (!read || read->messages.size() != message_count)
            state.SkipWithError("the store gave nothing");
        benchmark::DoNotOptimize(read);
    }
}

// The same files found and read whole, as bytes only.
void read_bytes(benchmark::State& state)
{
    auto const& root = storage();
    for (auto _ : state) {
        std::size_t total = 0;
        for (auto const& m : fs::directory_iterator(root / "message/ses_1")) {
            std::ifstream in(m.path(), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            total += text.size();
            // The stem drops .json, which leaves the id that names the parts folder. Each message
            // thus costs eleven file reads.
            for (auto const& p : fs::directory_iterator(root / "part" / m.path().stem())) {
                std::ifstream pin(p.path(), std::ios::binary);
                std::string ptext((std::istreambuf_iterator<char>(pin)), std::istreambuf_iterator<char>());
                total += ptext.size();
            }
        }
        // Using the sum keeps the compiler from dropping the work that produced it.
        benchmark::DoNotOptimize(total);
    }
}

}

BENCHMARK(read_bytes)->Unit(benchmark::kMillisecond);
BENCHMARK(read_messages)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    // The two names must match the functions registered with BENCHMARK above.
    int status = bench::run_benchmarks(
        report, argc, argv, { { "stored messages / bytes alone", "read_messages", "read_bytes", 0 } });
    std::error_code ec;
    // The parent of the storage folder is the temporary folder itself. If no benchmark has called
    // storage() yet, this call writes the tree before removing it. With the error code, a failed
    // removal does not throw and the status is still returned.
    fs::remove_all(storage().parent_path(), ec);
    return status;
}
