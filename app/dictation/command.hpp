#pragma once

// Turning 16 kHz samples into text through the outside command the user set (`dictationCommand`),
// given the recording as a WAV file in a private folder of its own.

#include <app/core/msg.hpp>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dictation {

// Writes the WAV file, runs the command from its words ("{file}" replaced by the file's path, or the
// path added as the last word), removes the file and its folder; the cleaned standard output, or
// the error to show.
Outcome<std::string> run_command(std::string_view command, std::span<float const> samples);

}
