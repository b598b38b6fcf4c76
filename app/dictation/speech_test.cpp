// The in-process road through the real speech library: a tiny model written here in the library's own
// file format is loaded, run on the test's 16 kHz samples and read back through its segments; the
// model's search in the resource folders; the load failures with the library's words; and the library
// never writing to standard error.

#include <app/dictation/speech.hpp>

#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <numbers>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool cpu_ready()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c")
        && __builtin_cpu_supports("bmi2");
}

// An abort in the library would otherwise start a debugger to print its backtrace.
int const no_backtrace = ::setenv("GGML_NO_BACKTRACE", "1", 1);

std::string const no_cpu = "Dictation needs a processor with AVX2 (most made since 2013)";

// A model in the library's file format ("ggml" magic, hyper-parameters, mel filters, vocabulary,
// then named float tensors) with the dimensions of a toy: one encoder and one decoder layer of width
// 8, its matrices in 16-bit floats as the library's convolutions need. Every weight is zero but the decoder's
// token embeddings and its final norm, set so that greedy decoding reads " hello" after the start token and
// then the end of text, whatever the audio.
class TinyModel {
public:
    static constexpr int vocab = 51864; // the English-only vocabulary: the special tokens' ids follow from it
    static constexpr int audio_ctx = 16, text_ctx = 32, state = 8, heads = 2, mels = 80;
    static constexpr int eot = 50256, sot = 50257;
    static constexpr int hello = 1; // the file's vocabulary: " " (0), " hello" (1)

    std::string bytes() const
    {
        std::string out;
        i32(out, 0x67676d6c);
        for (int v : { vocab, audio_ctx, state, heads, 1, text_ctx, state, heads, 1, mels, 1 /* f16 */ })
            i32(out, v);
        i32(out, mels);
        i32(out, 201); // the frequency bins of a 400-sample window
        zeros(out, mels * 201);
        std::string const words[] = { " ", " hello" };
        i32(out, 2);
        for (auto const& w : words) {
            i32(out, static_cast<std::int32_t>(w.size()));
            out += w;
        }
        int const S = state;
        tensor(out, "encoder.positional_embedding", { S, audio_ctx });
        tensor(out, "encoder.conv1.weight", { 3, mels, S }, {}, f16);
        tensor(out, "encoder.conv1.bias", { 1, S });
        tensor(out, "encoder.conv2.weight", { 3, S, S }, {}, f16);
        tensor(out, "encoder.conv2.bias", { 1, S });
        tensor(out, "encoder.ln_post.weight", { S });
        tensor(out, "encoder.ln_post.bias", { S });
        block(out, "encoder.blocks.0.", false);
        tensor(out, "decoder.positional_embedding", { S, text_ctx });
        // Start token u, " hello" 10u + 10v, end of text 40v (u, v orthogonal and of mean 0): after
        // the norm the start token points at " hello" (logit 40) and " hello" at the end (113).
        std::vector<float> te(static_cast<std::size_t>(vocab) * S, 0.0f);
        auto row = [&](int id, float a, float b) {
            float* r = te.data() + static_cast<std::size_t>(id) * S;
            r[0] = a, r[1] = -a, r[2] = b, r[3] = -b;
        };
        row(sot, 1, 0);
        row(hello, 10, 10);
        row(eot, 0, 40);
        tensor(out, "decoder.token_embedding.weight", { S, vocab }, te, f16);
        tensor(out, "decoder.ln.weight", { S }, std::vector<float>(S, 1.0f));
        tensor(out, "decoder.ln.bias", { S });
        block(out, "decoder.blocks.0.", true);
        return out;
    }

private:
    static constexpr int f32 = 0, f16 = 1;

    static void i32(std::string& out, std::int64_t v)
    {
        auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
    }
    static void zeros(std::string& out, std::size_t n, int size = 4)
    {
        out.append(n * static_cast<std::size_t>(size), '\0');
    }

    // IEEE half precision of a float that has one (the small whole numbers used here).
    static std::uint16_t half(float f)
    {
        if (f == 0.0f)
            return 0;
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        auto sign = static_cast<std::uint16_t>((u >> 16) & 0x8000);
        int exp = static_cast<int>((u >> 23) & 0xff) - 127 + 15;
        auto mant = static_cast<std::uint16_t>((u >> 13) & 0x3ff);
        return static_cast<std::uint16_t>(sign | (exp << 10) | mant);
    }

    static void tensor(std::string& out, std::string const& name, std::vector<int> const& ne,
        std::vector<float> const& data = {}, int type = f32)
    {
        std::size_t n = 1;
        for (int d : ne)
            n *= static_cast<std::size_t>(d);
        i32(out, static_cast<std::int32_t>(ne.size()));
        i32(out, static_cast<std::int32_t>(name.size()));
        i32(out, type);
        for (int d : ne)
            i32(out, d);
        out += name;
        if (data.empty()) {
            zeros(out, n, type == f16 ? 2 : 4);
        } else if (type == f16) {
            for (float f : data) {
                auto h = half(f);
                out.push_back(static_cast<char>(h & 0xff));
                out.push_back(static_cast<char>(h >> 8));
            }
        } else {
            std::string raw(n * 4, '\0');
            std::memcpy(raw.data(), data.data(), n * 4);
            out += raw;
        }
    }

    // One layer: the self-attention and the MLP, and for the decoder the cross-attention, all zero,
    // so that each adds nothing to what passes through.
    static void block(std::string& out, std::string const& p, bool cross)
    {
        int const S = state;
        for (std::string const& a :
            cross ? std::vector<std::string> { "attn", "cross_attn" } : std::vector<std::string> { "attn" }) {
            tensor(out, p + a + "_ln.weight", { S });
            tensor(out, p + a + "_ln.bias", { S });
            tensor(out, p + a + ".query.weight", { S, S }, {}, f16);
            tensor(out, p + a + ".query.bias", { S });
            tensor(out, p + a + ".key.weight", { S, S }, {}, f16);
            tensor(out, p + a + ".value.weight", { S, S }, {}, f16);
            tensor(out, p + a + ".value.bias", { S });
            tensor(out, p + a + ".out.weight", { S, S }, {}, f16);
            tensor(out, p + a + ".out.bias", { S });
        }
        tensor(out, p + "mlp_ln.weight", { S });
        tensor(out, p + "mlp_ln.bias", { S });
        tensor(out, p + "mlp.0.weight", { S, 4 * S }, {}, f16);
        tensor(out, p + "mlp.0.bias", { 4 * S });
        tensor(out, p + "mlp.2.weight", { 4 * S, S }, {}, f16);
        tensor(out, p + "mlp.2.bias", { S });
    }
};

// One second of a 440 Hz tone at 16 kHz.
std::vector<float> tone(std::size_t n = 16000)
{
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<float>(
            0.3 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000.0));
    return s;
}

// Runs `f` with the process's standard error sent to a file; what was written there.
template<class F> std::string stderr_of(F&& f)
{
    test_support::TempDir dir;
    auto path = dir.path() / "stderr";
    std::fflush(stderr);
    int saved = ::dup(2);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    f();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return test_support::read_file(path);
}

// The calling thread (and the threads it starts) held to one processor while it lives: a toy model's
// graph is many tiny steps, and the library's threads spin at each step waiting for the others, which
// on a shared machine is most of a run. The road counts the processors it may use, so it starts one.
struct OneProcessor {
    cpu_set_t saved;
    OneProcessor()
    {
        CPU_ZERO(&saved);
        sched_getaffinity(0, sizeof saved, &saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &saved)) {
                CPU_SET(i, &one);
                break;
            }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneProcessor() { sched_setaffinity(0, sizeof saved, &saved); }
};

struct ModelVariable {
    explicit ModelVariable(std::string const& value) { ::setenv("QVX_DICTATION_MODEL", value.c_str(), 1); }
    ~ModelVariable() { ::unsetenv("QVX_DICTATION_MODEL"); }
};

TEST(DictationSpeech, ATinyModelLoadsRunsAndIsReadThroughItsSegments)
{
    if (!dictation::has_speech_library())
        GTEST_SKIP() << "this build carries no speech library (scripts/install-deps fetches its sources)";
    if (!cpu_ready())
        GTEST_SKIP() << "the processor lacks AVX2, FMA, F16C or BMI2";
    test_support::TempDir dir;
    auto model = dir.write("model.bin", TinyModel().bytes());
    ModelVariable env(model.native());
    OneProcessor one;
    // A second of tone, and a short one that the road pads to 1.1 seconds; each run loads the model anew.
    for (std::size_t n : { std::size_t(16000), std::size_t(4000) }) {
        Outcome<std::string> got;
        auto err = stderr_of([&] { got = dictation::transcribe_in_process(tone(n)); });
        ASSERT_TRUE(got.has_value()) << got.error().text();
        EXPECT_EQ(*got, "hello") << n;
        EXPECT_EQ(err, "") << n;
    }
}

TEST(DictationSpeech, AModelThatCannotBeLoadedGivesTheLibrarysWords)
{
    test_support::TempDir dir;
    auto good = TinyModel().bytes();
    std::string wrong_shape = good;
    // The encoder's positional embedding (the first tensor) said to be 8 x 15 in place of 8 x 16.
    auto at = wrong_shape.find("encoder.positional_embedding");
    ASSERT_NE(at, std::string::npos);
    wrong_shape[at - 4] = 15;
    struct Case {
        std::string file; // "" for none
        std::string bytes;
        std::string library; // the library's words after the path
    };
    Case const cases[] = {
        { "", "", "failed to open '" + (dir.path() / "missing.bin").native() + "'" },
        { "bad-magic.bin", "not a model at all", "invalid model data (bad magic)" },
        { "wrong-shape.bin", wrong_shape,
            "tensor 'encoder.positional_embedding' has wrong size in model file" },
    };
    for (auto const& c : cases) {
        auto path = c.file.empty() ? dir.path() / "missing.bin" : dir.write(c.file, c.bytes);
        ModelVariable env(path.native());
        Outcome<std::string> got;
        auto err = stderr_of([&] { got = dictation::transcribe_in_process(tone()); });
        ASSERT_FALSE(got.has_value()) << path;
        if (!cpu_ready())
            EXPECT_EQ(got.error().text(), no_cpu);
        else if (!dictation::has_speech_library())
            EXPECT_EQ(got.error().text(),
                "Cannot load the speech model " + path.native() + ": this build carries no speech library");
        else
            EXPECT_EQ(got.error().text(), "Cannot load the speech model " + path.native() + ": " + c.library);
        EXPECT_EQ(err, "") << path;
    }
}

#ifdef QVX_SPEECH_MODULE
TEST(DictationSpeech, TheSpeechModuleIsOpenedFromTheFirstPlaceThatHoldsIt)
{
    test_support::TempDir dir;
    auto missing = dir.path() / "libvelquin-speech.so";
    auto not_a_library = dir.write("text/libvelquin-speech.so", "not a library");
    fs::path module = QVX_SPEECH_MODULE;
    fs::path other_library = "/lib/x86_64-linux-gnu/libz.so.1";
    struct Case {
        std::vector<fs::path> places;
        std::string refusal; // a part of it; "" when the module opens
        base::ErrorKind kind = base::ErrorKind::other;
    };
    Case const cases[] = {
        { {}, "libvelquin-speech.so is not installed", base::ErrorKind::not_found },
        { { missing }, "libvelquin-speech.so is not installed", base::ErrorKind::not_found },
        { { not_a_library }, not_a_library.native(), base::ErrorKind::damaged },
        { { missing, module }, "" },
        { { not_a_library, module }, "" },
    };
    for (auto const& c : cases) {
        auto got = dictation::open_speech_module(c.places);
        if (c.refusal.empty()) {
            EXPECT_TRUE(got.has_value()) << got.error().text();
            continue;
        }
        ASSERT_FALSE(got.has_value()) << c.refusal;
        EXPECT_NE(got.error().text().find(c.refusal), std::string::npos) << got.error().text();
        EXPECT_EQ(got.error().kind(), c.kind) << c.refusal;
    }
    if (fs::exists(other_library)) {
        auto got = dictation::open_speech_module({ other_library });
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().text(), other_library.native() + " has no entry");
    }
}
#endif

TEST(DictationSpeech, TheModelIsFoundInTheResourceFolders)
{
    ::unsetenv("QVX_DICTATION_MODEL");
    test_support::TempDir dir;
    auto const& d = dir.path();
    auto exe = d / "app" / "bin" / "velquin-desktop";
    auto beside = d / "app" / "bin" / "models" / "ggml-base.en-q5_1.bin";
    auto resources = d / "app" / "Resources" / "models" / "ggml-base.en-q5_1.bin";
    EXPECT_EQ(dictation::model_path(exe), std::nullopt);
    // A folder of the model's name is not a model.
    fs::create_directories(beside);
    EXPECT_EQ(dictation::model_path(exe), std::nullopt);
    dir.write("app/Resources/models/ggml-base.en-q5_1.bin", "model");
    EXPECT_EQ(dictation::model_path(exe), resources);
    // The executable's own folder comes first.
    fs::remove(beside);
    dir.write("app/bin/models/ggml-base.en-q5_1.bin", "model");
    EXPECT_EQ(dictation::model_path(exe), beside);
    EXPECT_EQ(dictation::model_path(std::nullopt), std::nullopt);
    // The variable wins, used as it stands (it is not looked at).
    ModelVariable env("/nowhere/model.bin");
    EXPECT_EQ(dictation::model_path(exe), fs::path("/nowhere/model.bin"));
    ::setenv("QVX_DICTATION_MODEL", "", 1);
    EXPECT_EQ(dictation::model_path(exe), beside);
}

}
