// The conversions of every sample format, channels averaged, the resampling, the refusals, the WAV
// image, the text clean-up and the insertion at the caret.

#include <app/dictation/audio.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using dictation::append_mono;

// Runs the device-free half of dictation through tables of inputs and exact expected outputs. The
// helper hands one block to append_mono with an empty vector, so a case compares the whole output
// and not a tail. Floats are compared with plain equality, which holds because the cases use
// values the conversions reproduce exactly. The tests share no state and may run in any order.
template<class T> std::vector<float> mono(std::vector<T> block, std::size_t width)
{
    std::vector<float> out;
    append_mono<T>(out, std::span<T const>(block), width);
    return out;
}

// A worked mean: unsigned bytes 0 and 255 become -1 and 127/128, their sum is -1/128 and half of
// it -1/256. The short last run in the three-channel case is divided by its own length, so a lone
// 7 stays 7.
TEST(DictationAudio, ConversionsAndChannels)
{
    struct Case {
        char const* what;
        std::vector<float> got;
        std::vector<float> want;
    };
    Case const cases[] = {
        { "i8", mono<std::int8_t>({ -128, 64, 127 }, 1), { -1.0f, 0.5f, 127.0f / 128 } },
        { "i16 stereo", mono<std::int16_t>({ 16384, -16384, 32767, 32767 }, 2), { 0.0f, 32767.0f / 32768 } },
        { "i32", mono<std::int32_t>({ std::numeric_limits<std::int32_t>::min(), 1 << 30 }, 1),
            { -1.0f, 0.5f } },
        { "u8 silence", mono<std::uint8_t>({ 128, 128, 0, 255 }, 2), { 0.0f, -1.0f / 256 } },
        { "u16", mono<std::uint16_t>({ 32768, 0, 65535 }, 1), { 0.0f, -1.0f, 32767.0f / 32768 } },
        { "f32 three channels, short last run", mono<float>({ 1, 2, 3, 4, 5, 6, 7 }, 3),
            { 2.0f, 5.0f, 7.0f } },
        { "f32 beyond one, unclamped", mono<float>({ 1.5f, -3.0f }, 1), { 1.5f, -3.0f } },
        { "f64", mono<double>({ 0.1, -0.25 }, 1), { static_cast<float>(0.1), -0.25f } },
        { "no channels reads as mono", mono<std::int16_t>({ 16384, -16384 }, 0), { 0.5f, -0.5f } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

// Lengths scale by 16000 over the rate: 11997 inputs at 48 kHz give 3999, one below min_samples,
// and 2000 at 8 kHz give exactly 4000.
TEST(DictationAudio, Resampling)
{
    struct Case {
        char const* what;
        std::size_t n;
        std::uint32_t rate;
        std::size_t out;
    };
    Case const cases[] = {
        { "48 kHz, exact", 12000, 48000, 4000 },
        { "48 kHz, one short", 11997, 48000, 3999 },
        { "8 kHz doubles", 2000, 8000, 4000 },
        { "16 kHz passes", 3999, 16000, 3999 },
        { "rate 0 passes", 10, 0, 10 },
        { "44.1 kHz", 44100, 44100, 16000 },
        { "empty", 0, 48000, 0 },
    };
    for (auto const& c : cases) {
        // The contents do not matter in this loop, since only the output's length is compared.
        std::vector<float> in(c.n);
        for (std::size_t i = 0; i < c.n; ++i)
            in[i] = static_cast<float>(i % 7);
        EXPECT_EQ(dictation::resample_16k(in, c.rate).size(), c.out) << c.what;
    }
    // Downsampling takes the mean of each span of inputs.
    auto down = dictation::resample_16k({ 1, 2, 3, 10, 20, 30 }, 48000);
    EXPECT_EQ(down, (std::vector<float> { 2.0f, 20.0f }));
    // Upsampling interpolates; the last output repeats the last input.
    auto up = dictation::resample_16k({ 0, 1, 3 }, 8000);
    // Each output advances half an input, so position 1.5 gives (1 + 3) / 2 = 2, and position 2.5
    // has no right neighbour.
    EXPECT_EQ(up, (std::vector<float> { 0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 3.0f }));
}

TEST(DictationAudio, Refusals)
{
    // Loud samples, so that length alone causes this refusal.
    EXPECT_EQ(dictation::refusal(std::vector<float>(3999, 0.5f)), dictation::nothing_recorded);
    std::vector<float> zeros(4000, 0.0f);
    // Negative zero equals zero in a float comparison and must not pass for sound.
    zeros[7] = -0.0f;
    EXPECT_EQ(dictation::refusal(zeros), dictation::only_silence);
    // A single sample that is not zero is enough to lift the refusal.
    zeros[9] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(dictation::refusal(zeros), std::nullopt);
    EXPECT_EQ(dictation::refusal(std::vector<float>(4000, 0.1f)), std::nullopt);
}

// Copies through memcpy because the offset need not be aligned. The bytes are read in the host's
// order, so the expected values hold on a little-endian machine. The caller must leave four bytes
// after `at`.
std::uint32_t u32_at(std::string const& s, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

TEST(DictationAudio, WavImage)
{
    // Values beyond one are clamped, both ends are scaled by 32767 so that -32768 does not occur,
    // and a NaN becomes 0.
    std::vector<float> samples { 0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 0.5f, -0.5f, std::nanf("") };
    auto wav = dictation::wav_image(samples);
    // An assertion rather than an expectation: the reads below rely on this length. Eight samples
    // make 44 + 16 = 60 bytes.
    ASSERT_EQ(wav.size(), 44 + 2 * samples.size());
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 60 - 8 = 52.
    EXPECT_EQ(u32_at(wav, 4), 36 + 2 * samples.size());
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(wav, 24), 16000u);
    // Bytes per second: 16000 samples of 2 bytes.
    EXPECT_EQ(u32_at(wav, 28), 32000u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(u32_at(wav, 40), 2 * samples.size());
    std::vector<std::int16_t> pcm(samples.size());
    std::memcpy(pcm.data(), wav.data() + 44, 2 * pcm.size());
    // 0.5 × 32767 = 16383.5 rounds away from zero.
    EXPECT_EQ(pcm, (std::vector<std::int16_t> { 0, 32767, -32767, 32767, -32767, 16384, -16384, 0 }));
}

TEST(DictationText, Cleaning)
{
    struct Case {
        char const* in;
        char const* out;
    };
    // The literal with the bell is split in two because a hex escape takes every hex digit after
    // it, and would swallow the "b".
    Case const cases[] = {
        { "[00:00:00.000 --> 00:00:02.000]   Hello (laughs) world [BLANK_AUDIO]", "Hello world" },
        { "one\r\ntwo   three\n", "one two three" },
        // A bracket never closed is speech, kept with all that follows it.
        { "[unclosed text", "[unclosed text" },
        { "set x (to five and then a[1 equals two", "set x (to five and then a[1 equals two" },
        { "(a) b (c", "b (c" },
        // Terminal colours and titles, and other control characters, are not words.
        { "hello \x1b[31mworld\x1b[0m", "hello world" },
        { "\x1b]0;stt\x07one \x1b]2;t\x1b\\two", "one two" },
        { "a\x07"
          "b\x7f c\u009b d\x1b",
            "ab c d" },
        { "[Music]", "" },
        { "  a\u00a0b\u3000c  ", "a b c" },
        { "keep (a [b) c] d", "keep c] d" },
        { "[x --> y", "" },
        { "", "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(dictation::clean_text(c.in), c.out) << c.in;
}

TEST(DictationText, Insertion)
{
    struct Case {
        char const* text;
        std::size_t cursor;
        char const* piece;
        dictation::Inserted want;
    };
    // Cursors count bytes. When a blank is added after the piece the cursor lands past that blank,
    // as in "a X b" with 4; at the end of the text it stops right after the piece. A no-break
    // space already separates words, so none is added next to it.
    Case const cases[] = {
        { "hello", 5, "world", { "hello world", 11 } },
        { "hello ", 6, "world", { "hello world", 11 } },
        { "ab", 1, "X", { "a X b", 4 } },
        { "", 0, "X", { "X", 1 } },
        { "ab", 99, "X", { "ab X", 4 } },
        // Inside the two bytes of "é" the caret moves back to its first byte.
        { "a\u00e9", 2, "X", { "a X \u00e9", 4 } },
        { "a\u00a0", 3, "X", { "a\u00a0X", 4 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(dictation::insert_text(c.text, c.cursor, c.piece), c.want) << c.text << " at " << c.cursor;
}

}
