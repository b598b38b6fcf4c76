#pragma once

// What the speech module (libvelquin-speech.so: whisper.cpp and ggml's CPU backend) and the
// dictation share: its one entry, found by name once the module is opened on the first transcription.
// The texts are the library's own; the dictation cleans and words them.

#include <cstddef>
#include <string>

namespace dictation::speech_module {

inline constexpr char const* file_name = "libvelquin-speech.so";
inline constexpr char const* entry_name = "qvx_speech_run";

struct Run {
    enum class Failed { None, Load, State, Full, Thrown };
    Failed failed = Failed::None;
    int code = 0; // Full: the code the library ended with; Thrown: the run threw, `error` is its text
    std::string error; // the library's first error of the call, as it wrote it, or an exception's
    std::string text; // None: the segments' texts, a line each
};

// The model loaded for this call only, the greedy parameters, the samples (16 kHz mono) decoded.
using Entry = void(char const* model, float const* samples, std::size_t count, int threads, Run* out);

}
