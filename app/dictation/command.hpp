#pragma once

// Turning 16 kHz samples into text through the outside command the user set (`dictationCommand`),
// given the recording as a WAV file in a private folder of its own.

#include <app/core/msg.hpp>

#include <cstdint>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dictation {

// What is read of the command's output (and of its error output): a dictation's words are a few
// kilobytes; a command that prints more is failing.
inline constexpr std::size_t output_limit = 1 << 20;

// Writes the WAV file, runs the command from its words ("{file}" replaced by the file's path, or the
// path added as the last word), removes the file and its folder; the cleaned standard output, or
// the error to show.
// The command runs in a process group of its own; `end_commands` ends it.
base::Expected<std::string> run_command(std::string_view command, std::span<float const> samples);

// Ends every command still running (its whole process group), whose `run_command` then answers an
// error of kind cancelled, nothing to tell the user; on quitting, also removes their recordings at
// once, as their threads may not get to.
enum class Recordings : std::uint8_t { left_to_their_threads, removed };
void end_commands(Recordings = Recordings::left_to_their_threads);

}
