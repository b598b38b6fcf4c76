// The speech module's one entry: whisper.cpp run over a recording with the model loaded for it.
// Nothing of the library is printed; its first error of a call is handed back.

#include <app/dictation/speech/run.hpp>

#include <ggml.h>
#include <whisper.h>

#include <exception>
#include <mutex>

namespace {

// The first error of a load or a run on this thread, and whether the library is still writing it.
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

// The kept error, cleared for the next step.
std::string take_error()
{
    std::string text = std::move(FIRST_ERROR);
    FIRST_ERROR.clear();
    WRITING_ERROR = false;
    return text;
}

// The model on the processor, or null with the library's error kept.
whisper_context* load_model(char const* model)
{
    auto cparams = whisper_context_default_params();
    cparams.use_gpu = false;
    cparams.flash_attn = false;
    try {
        return whisper_init_from_file_with_params_no_state(model, cparams);
    } catch (std::exception const& e) {
        if (FIRST_ERROR.empty())
            FIRST_ERROR = e.what();
    }
    return nullptr;
}

whisper_state* make_state(whisper_context* ctx)
{
    try {
        return whisper_init_state(ctx);
    } catch (std::exception const&) {
    }
    return nullptr;
}

// One greedy pass in English, each recording on its own, nothing printed.
whisper_full_params greedy_params(int threads)
{
    auto params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.greedy.best_of = 1;
    params.language = "en";
    params.n_threads = threads;
    params.no_context = true;
    params.suppress_blank = true;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    return params;
}

// The segments' text, a line each.
std::string segments_text(whisper_state* state)
{
    std::string out;
    int n = whisper_full_n_segments_from_state(state);
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            out += '\n';
        if (char const* text = whisper_full_get_segment_text_from_state(state, i))
            out += text;
    }
    return out;
}

// Runs the recording through the model into `out`; answers the state still to be freed, null
// when the library freed it itself.
whisper_state* transcribe(whisper_context* ctx, whisper_state* state, float const* samples, std::size_t count,
    int threads, dictation::speech_module::Run* out)
{
    using Failed = dictation::speech_module::Run::Failed;
    auto params = greedy_params(threads);
    (void)take_error();
    try {
        int rc = whisper_full_with_state(ctx, state, params, samples, static_cast<int>(count));
        // With this code (its self-attention cache could not be made) the library has already
        // freed the state.
        if (rc == -7)
            state = nullptr;
        if (rc != 0) {
            out->failed = Failed::Full;
            out->code = rc;
            out->error = take_error();
        } else {
            out->text += segments_text(state);
        }
    } catch (std::exception const& e) {
        out->failed = Failed::Thrown;
        out->error = e.what();
    }
    return state;
}

}

extern "C" [[gnu::visibility("default")]] void qvx_speech_run(char const* model, float const* samples,
    std::size_t count, int threads, dictation::speech_module::Run* out)
{
    using Failed = dictation::speech_module::Run::Failed;
    silence_library();
    (void)take_error();
    whisper_context* ctx = load_model(model);
    if (!ctx) {
        out->failed = Failed::Load;
        out->error = take_error();
        return;
    }
    whisper_state* state = make_state(ctx);
    if (!state) {
        whisper_free(ctx);
        out->failed = Failed::State;
        return;
    }
    if (whisper_state* left = transcribe(ctx, state, samples, count, threads, out))
        whisper_free_state(left);
    whisper_free(ctx);
}
