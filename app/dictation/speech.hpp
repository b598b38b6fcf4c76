#pragma once

// The in-process road: 16 kHz samples turned into text by the speech library this build carries
// (whisper.cpp with ggml's CPU backend), from the model file shipped beside the application.

#include <app/core/msg.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dictation {

// The model found, the processor checked, the model loaded for this transcription only, and the
// text of its segments cleaned; or the error to show.
Outcome<std::string> transcribe_in_process(std::vector<float> samples);
// The refusal without a model, told as soon as a recording would start.
std::string no_model_text();

// The speech model: `QVX_DICTATION_MODEL` when set and not empty, else the first regular file
// "models/ggml-base.en-q5_1.bin" in the resource folders of `exe` (its folder, then "Resources"
// beside that folder); `exe` defaults to the running executable.
std::optional<std::filesystem::path> model_path();
std::optional<std::filesystem::path> model_path(std::optional<std::filesystem::path> const& exe);

// The speech module's entry from the first of `places` that opens (the first transcription looks
// beside the executable, then in the build's folder of programs); else why none did: not_found
// when none is there, damaged when one is there and does not open.
base::Expected<void*> open_speech_module(std::vector<std::filesystem::path> const& places);

// Whether this build carries the speech library (its sources were present when it was configured).
bool has_speech_library();

}
