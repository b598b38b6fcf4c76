// The in-process road through whisper.cpp; without its sources the build keeps the road's checks and
// says that it carries no speech library.

#include <app/dictation/audio.hpp>
#include <app/dictation/speech.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <sched.h>

#if QVX_WHISPER
#include <ggml.h>
#include <whisper.h>
#endif

namespace dictation {

namespace fs = std::filesystem;

namespace {

    std::optional<fs::path> app_exe()
    {
        std::error_code ec;
        auto exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec)
            return std::nullopt;
        auto canonical = fs::canonical(exe, ec);
        return ec ? exe : canonical;
    }

    bool cpu_ready()
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
            && __builtin_cpu_supports("f16c") && __builtin_cpu_supports("bmi2");
    }

#if QVX_WHISPER
    // The processors this process may run on, at most 8; 4 when they cannot be counted.
    int thread_count()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return 4;
        int n = CPU_COUNT(&set);
        return n > 0 ? std::min(n, 8) : 4;
    }

    // The library's messages are never printed. The first error of a load or a run on this thread is
    // kept as the text that follows the failure ("failed to open '...'"); later ones only say that the
    // step failed.
    thread_local std::string FIRST_ERROR;
    thread_local bool WRITING_ERROR = false;

    void quiet_log(ggml_log_level level, char const* text, void*)
    {
        if (!text)
            return;
        if (level == GGML_LOG_LEVEL_ERROR && FIRST_ERROR.empty()) {
            FIRST_ERROR = text;
            WRITING_ERROR = true;
        } else if (level == GGML_LOG_LEVEL_CONT && WRITING_ERROR) {
            FIRST_ERROR += text;
        } else {
            WRITING_ERROR = false;
        }
    }

    void silence_library()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            whisper_log_set(quiet_log, nullptr);
            ggml_log_set(quiet_log, nullptr);
        });
    }

    // The kept error without the reporting function's name before it; `fallback` when there is none.
    std::string library_text(std::string fallback)
    {
        std::string text(base::text::trim(FIRST_ERROR));
        FIRST_ERROR.clear();
        WRITING_ERROR = false;
        auto colon = text.find(": ");
        if (colon != std::string::npos && colon > 0
            && std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
            text.erase(0, colon + 2);
        return text.empty() ? fallback : base::text::lossy_utf8(text);
    }

    Outcome<std::string> run_library(fs::path const& model, std::vector<float> const& samples)
    {
        silence_library();
        FIRST_ERROR.clear();
        WRITING_ERROR = false;
        auto shown = base::text::lossy_utf8(model.native());
        auto cparams = whisper_context_default_params();
        cparams.use_gpu = false;
        cparams.flash_attn = false;
        whisper_context* ctx = nullptr;
        try {
            ctx = whisper_init_from_file_with_params_no_state(model.c_str(), cparams);
        } catch (std::exception const& e) {
            if (FIRST_ERROR.empty())
                FIRST_ERROR = e.what();
        }
        if (!ctx)
            return std::unexpected("Cannot load the speech model " + shown + ": "
                + library_text("the model file cannot be read"));
        whisper_state* state = nullptr;
        try {
            state = whisper_init_state(ctx);
        } catch (std::exception const&) {
        }
        if (!state) {
            whisper_free(ctx);
            return std::unexpected(
                std::string("Cannot start speech to text: Failed to create a new whisper context."));
        }
        auto params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        params.greedy.best_of = 1;
        params.language = "en";
        params.n_threads = thread_count();
        params.no_context = true;
        params.suppress_blank = true;
        params.print_special = false;
        params.print_progress = false;
        params.print_realtime = false;
        params.print_timestamps = false;
        Outcome<std::string> result;
        FIRST_ERROR.clear();
        try {
            int rc = whisper_full_with_state(
                ctx, state, params, samples.data(), static_cast<int>(samples.size()));
            // With this code (its self-attention cache could not be made) the library has already
            // freed the state.
            if (rc == -7)
                state = nullptr;
            if (rc != 0) {
                result = std::unexpected("Speech to text failed: "
                    + library_text("the library ended with code " + std::to_string(rc)));
            } else {
                std::string joined;
                int n = whisper_full_n_segments_from_state(state);
                for (int i = 0; i < n; ++i) {
                    if (i > 0)
                        joined += '\n';
                    if (char const* text = whisper_full_get_segment_text_from_state(state, i))
                        joined += base::text::lossy_utf8(text);
                }
                result = clean_text(joined);
            }
        } catch (std::exception const& e) {
            result = std::unexpected("Speech to text failed: " + std::string(e.what()));
        }
        if (state)
            whisper_free_state(state);
        whisper_free(ctx);
        return result;
    }
#endif

}

std::optional<fs::path> model_path(std::optional<fs::path> const& exe)
{
    if (char const* v = std::getenv("QVX_DICTATION_MODEL"); v && *v)
        return fs::path(v);
    if (!exe || !exe->has_parent_path())
        return std::nullopt;
    auto folder = exe->parent_path();
    std::vector<fs::path> folders { folder };
    if (folder.has_parent_path() && folder.parent_path() != folder)
        folders.push_back(folder.parent_path() / "Resources");
    for (auto const& dir : folders) {
        auto candidate = dir / "models" / "ggml-base.en-q5_1.bin";
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec))
            return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> model_path()
{
    return model_path(app_exe());
}

bool has_speech_library()
{
#if QVX_WHISPER
    return true;
#else
    return false;
#endif
}

Outcome<std::string> transcribe_in_process(std::vector<float> samples)
{
    auto model = model_path();
    if (!model)
        return std::unexpected(
            std::string("No speech model: this copy of the app carries none. Install the app "
                        "from a release package, or set dictationCommand in settings"));
    if (samples.size() < 17600)
        samples.resize(17600, 0.0f);
    if (!cpu_ready())
        return std::unexpected(std::string("Dictation needs a processor with AVX2 (most made since 2013)"));
#if QVX_WHISPER
    return run_library(*model, samples);
#else
    return std::unexpected("Cannot load the speech model " + base::text::lossy_utf8(model->native())
        + ": this build carries no speech library");
#endif
}

}
