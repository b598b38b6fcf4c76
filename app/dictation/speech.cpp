// The in-process road through whisper.cpp; without its sources the build keeps the road's checks and
// says that it carries no speech library.

#include <app/dictation/audio.hpp>
#include <app/dictation/speech.hpp>

#include <base/cpu.hpp>
#include <base/program.hpp>
#include <base/result.hpp>
#include <base/text.hpp>

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <sched.h>

#if QVX_WHISPER
#include <app/dictation/speech/run.hpp>
#if QVX_SPEECH_LINKED
// Turns recorded samples into text inside the process, and picks the model file and the speech
// module that do it. A transcription finds the model, pads short recordings and checks the
// processor, and only then goes to the module, whose entry is either linked in or looked up in a
// shared library. The module reports through a plain result struct, which is turned here into
// cleaned text or an error worded for the user. Without the speech library the same checks run in
// the same order and end in a refusal.
extern "C" dictation::speech_module::Entry qvx_speech_run;
#endif

#include <dlfcn.h>
#endif

namespace dictation {

namespace fs = std::filesystem;

namespace {

    // All four features are required together; a processor with AVX2 but without BMI2, say, is
    // refused like one without AVX2.
    bool cpu_ready()
    {
        auto const& f = base::cpu::features();
        return f.avx2 && f.fma && f.f16c && f.bmi2;
    }

#if QVX_WHISPER
    // The processors this process may run on, at most 8; 4 when they cannot be counted.
    int thread_count()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        // The affinity mask counts what this process may use, not what the machine has: held to
        // one processor it gives 1 thread, with 16 allowed it gives 8.
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return 4;
        int n = CPU_COUNT(&set);
        return n > 0 ? std::min(n, 8) : 4;
    }

    // The library's error without the reporting function's name before it; `fallback` when none.
    std::string library_text(std::string const& error, std::string fallback)
    {
        std::string text(base::text::trim(error));
        // Only a prefix of lowercase letters, digits and underscores counts as a function name:
        // "load_x: bad magic" becomes "bad magic", while "Cannot open: x" stays whole because of
        // its capital and space.
        auto colon = text.find(": ");
        if (colon != std::string::npos && colon > 0
            && std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
            text.erase(0, colon + 2);
        return text.empty() ? fallback : base::text::lossy_utf8(text);
    }

    // The speech module, opened by the first transcription (never at start-up): beside the
    // executable, else in the build's own folder of programs.
    base::Expected<speech_module::Entry*> module_entry()
    {
#if QVX_SPEECH_LINKED
        return &qvx_speech_run;
#endif
        // The search runs once per process and its outcome is kept, failure included, so a module
        // put in place after a failed first try is not seen until a restart.
        static auto const entry = [] {
            std::vector<fs::path> places;
            if (auto exe = base::app_exe(); exe && exe->has_parent_path())
                places.push_back(exe->parent_path() / speech_module::file_name);
            places.push_back(fs::path(QVX_SPEECH_MODULE_DIR) / speech_module::file_name);
            return open_speech_module(places);
        }();
        return reinterpret_cast<speech_module::Entry*>(TRY(entry));
    }

    Outcome<std::string> run_library(fs::path const& model, std::vector<float> const& samples)
    {
        auto shown = base::text::lossy_utf8(model.native());
        auto entry = module_entry();
        if (!entry)
            return std::unexpected(base::Error("Cannot load the speech library", std::move(entry).error()));
        speech_module::Run run;
        (**entry)(model.c_str(), samples.data(), samples.size(), thread_count(), &run);
        using Failed = speech_module::Run::Failed;
        switch (run.failed) {
        case Failed::None:
            return clean_text(base::text::lossy_utf8(run.text));
        case Failed::Load:
            return std::unexpected(
                base::Error(base::ErrorKind::damaged, "Cannot load the speech model " + shown,
                    library_text(run.error, "the model file cannot be read")));
        case Failed::State:
            return std::unexpected(base::Error(base::ErrorKind::other, "Cannot start speech to text",
                "Failed to create a new whisper context."));
        case Failed::Full:
            return std::unexpected(base::Error(base::ErrorKind::other, "Speech to text failed",
                library_text(run.error, "the library ended with code " + std::to_string(run.code))));
        // An exception's text carries no function name to strip, so it goes unchanged into the
        // return after the switch.
        case Failed::Thrown:
            break;
        }
        return std::unexpected(base::Error(base::ErrorKind::other, "Speech to text failed", run.error));
    }
#endif

}

base::Expected<void*> open_speech_module(std::vector<fs::path> const& places)
{
#if QVX_WHISPER
    // Holds the latest failure of a file that was there; still empty after the loop, it means that
    // no place held one.
    std::string why;
    for (auto const& place : places) {
        std::error_code ec;
        if (!fs::is_regular_file(place, ec))
            continue;
        // RTLD_NOW makes an unresolved symbol fail here, where the next place can still be tried,
        // and not in the middle of a transcription.
        void* handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            char const* e = ::dlerror();
            why = e ? base::text::lossy_utf8(e) : "it cannot be opened";
            continue;
        }
        // The handle stays open on success, since the returned address is valid only while the
        // module is loaded.
        if (void* fn = ::dlsym(handle, speech_module::entry_name))
            return fn;
        why = base::text::lossy_utf8(place.native()) + " has no entry";
        ::dlclose(handle);
    }
    if (why.empty())
        return std::unexpected(base::Error(
            base::ErrorKind::not_found, {}, std::string(speech_module::file_name) + " is not installed"));
    return std::unexpected(base::Error(base::ErrorKind::damaged, {}, why));
#else
    (void)places;
    return std::unexpected(
        base::Error(base::ErrorKind::not_found, {}, "this build carries no speech library"));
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
    // For /opt/app/bin/x the folders are /opt/app/bin, then /opt/app/Resources. The comparison
    // stops at the root, which is its own parent.
    if (folder.has_parent_path() && folder.parent_path() != folder)
        folders.push_back(folder.parent_path() / "Resources");
    for (auto const& dir : folders) {
        auto candidate = dir / "models" / "ggml-base.en-q5_1.bin";
        // With an error code, a folder that cannot be examined counts as having no model and does
        // not throw.
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec))
            return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> model_path()
{
    return model_path(base::app_exe());
}

bool has_speech_library()
{
#if QVX_WHISPER
    return true;
#else
    return false;
#endif
}

std::string no_model_text()
{
    return "No speech model: this copy of the app carries none. Set dictationCommand in settings, "
           "or build with the speech library and name a model in QVX_DICTATION_MODEL";
}

Outcome<std::string> transcribe_in_process(std::vector<float> samples)
{
    auto model = model_path();
    if (!model)
        return std::unexpected(base::Error(base::ErrorKind::not_found, {}, no_model_text()));
    // At 16 kHz this is 1.1 seconds: 4000 samples gain 13600 of silence at the end, and longer
    // recordings pass unchanged.
    if (samples.size() < 17600)
        samples.resize(17600, 0.0f);
    if (!cpu_ready())
        return std::unexpected(base::Error(
            base::ErrorKind::other, {}, "Dictation needs a processor with AVX2 (most made since 2013)"));
#if QVX_WHISPER
    return run_library(*model, samples);
#else
    return std::unexpected(base::Error(base::ErrorKind::not_found,
        "Cannot load the speech model " + base::text::lossy_utf8(model->native()),
        "this build carries no speech library"));
#endif
}

}
