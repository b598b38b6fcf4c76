#pragma once

// The sound side of dictation that needs no device: one block of interleaved samples made mono, the
// recording brought to 16 kHz, the checks before anything is transcribed, the WAV image handed to
// the outside command, and the text cleaned and placed where the caret is.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace dictation {

inline constexpr std::uint32_t target_rate = 16000;
// A quarter second at 16 kHz.
inline constexpr std::size_t min_samples = 4000;
inline constexpr std::uint32_t cap_seconds = 300;

inline constexpr char const* nothing_recorded = "Nothing was recorded";
inline constexpr char const* only_silence
    = "The microphone sent only silence: check that Velquin may use it (on Linux: the input device chosen "
      "in the sound settings, and that the sound server is running)";
inline constexpr char const* cap_reached = "Recording stops at 5 minutes";

// One device sample as a float, without clamping.
template<class T> float to_float(T s)
{
    if constexpr (std::is_same_v<T, std::int8_t>)
        return static_cast<float>(s) * 0x1p-7f;
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return static_cast<float>(s) * 0x1p-15f;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return static_cast<float>(s) * 0x1p-31f;
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return static_cast<float>(static_cast<int>(s) - 128) * 0x1p-7f;
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return static_cast<float>(static_cast<int>(s) - 32768) * 0x1p-15f;
    else if constexpr (std::is_same_v<T, float>)
        return s;
    else {
        static_assert(std::is_same_v<T, double>);
        return static_cast<float>(s);
    }
}

// Appends one mono sample per run of `width` samples (the last run may be shorter): the mean of
// the run, summed in float in order.
template<class T> void append_mono(std::vector<float>& out, std::span<T const> block, std::size_t width)
{
    if (width == 0)
        width = 1;
    // Room for the block, grown geometrically: an exact reserve per block would copy the whole
    // recording at every block.
    std::size_t needed = out.size() + (block.size() + width - 1) / width;
    if (out.capacity() < needed)
        out.reserve(std::max(needed, 2 * out.capacity()));
    for (std::size_t i = 0; i < block.size(); i += width) {
        std::size_t n = std::min(width, block.size() - i);
        float sum = 0.0f;
        for (std::size_t k = 0; k < n; ++k)
            sum += to_float(block[i + k]);
        out.push_back(sum / static_cast<float>(n));
    }
}

// The samples at 16 kHz: means of the inputs each output spans when downsampling, linear
// interpolation when upsampling; empty audio, rate 0 and 16 kHz pass unchanged.
std::vector<float> resample_16k(std::vector<float> samples, std::uint32_t rate);

// The refusal of a 16 kHz recording too short or wholly silent (a NaN counts as sound).
std::optional<std::string> refusal(std::span<float const> samples);

// The RIFF/WAVE image of 16 kHz mono samples as signed 16-bit PCM.
std::string wav_image(std::span<float const> samples);

// The words of a transcript without timestamps and bracketed annotations, joined by blanks.
std::string clean_text(std::string_view);

// `piece` inserted at `cursor` (a byte offset, moved back to a character boundary), with blanks
// where words would touch; the new cursor follows the piece.
struct Inserted {
    std::string text;
    std::size_t cursor = 0;
    bool operator==(Inserted const&) const = default;
};
Inserted insert_text(std::string_view text, std::size_t cursor, std::string_view piece);

// The last line of a program's output (a final newline ends it; "\r" before "\n" dropped).
std::string last_line(std::string_view);

}
