// Conversions, resampling, the checks, the WAV image and the text clean-up.

#include <app/dictation/audio.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dictation {

// Scales by the ratio step = rate / target_rate: above 1 it averages groups of input samples,
// below 1 it interpolates between neighbours. Empty input, a zero rate or a rate already equal to
// the target returns the samples unchanged.
std::vector<float> resample_16k(std::vector<float> samples, std::uint32_t rate)
{
    if (samples.empty() || rate == 0 || rate == target_rate)
        return samples;
    double step = static_cast<double>(rate) / target_rate;
    std::size_t n = samples.size();
    // Rounding down drops a partial last group, so every output position starts inside the input.
    // Two samples at step 3 give a length of 0 and an empty result.
    double length = std::floor(static_cast<double>(n) / step);
    auto count = length > 0 ? static_cast<std::size_t>(length) : std::size_t { 0 };
    std::vector<float> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        double p = static_cast<double>(i) * step;
        if (step > 1.0) {
            auto start = static_cast<std::size_t>(std::floor(p));
            auto end = static_cast<std::size_t>(std::floor(static_cast<double>(i + 1) * step));
            // The bounds come from rounding down, so group sizes vary: at step 2.75 output 0
            // averages samples 0 and 1, output 1 averages samples 2 to 4. At least one sample is
            // taken, so the division below never sees zero, and n caps the group at the input's
            // end.
            end = std::min(std::max(end, start + 1), n);
            float sum = 0.0f;
            for (std::size_t k = start; k < end; ++k)
                sum += samples[k];
            out.push_back(sum / static_cast<float>(end - start));
        } else {
            auto k = static_cast<std::size_t>(std::floor(p));
            // Past the last sample there is no neighbour, so the last one is interpolated with
            // itself. At step 0.5, output 3 has p = 1.5 and lands halfway between samples 1 and 2.
            std::size_t next = std::min(k + 1, n - 1);
            auto f = static_cast<float>(p - static_cast<double>(k));
            out.push_back(samples[k] + (samples[next] - samples[k]) * f);
        }
    }
    return out;
}

std::optional<std::string> refusal(std::span<float const> samples)
{
    if (samples.size() < min_samples)
        return std::string(nothing_recorded);
    // NaN compares unequal, so it counts as sound.
    if (std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; }))
        return std::string(only_silence);
    return std::nullopt;
}

namespace {

    void put16(std::string& out, std::uint16_t v)
    {
        out.push_back(static_cast<char>(v & 0xff));
        out.push_back(static_cast<char>(v >> 8));
    }
    void put32(std::string& out, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }

}

std::string wav_image(std::span<float const> samples)
{
    // The largest value a 32-bit size field can hold, written when the true size does not fit.
    // 2147483647 samples still fit, as 4294967294 bytes.
    constexpr std::uint32_t held = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t n = samples.size();
    std::uint32_t data = n > 2147483647u ? held : static_cast<std::uint32_t>(2 * n);
    // The RIFF size leaves out its own 8 bytes of tag and length, hence 36 of the 44 header bytes.
    // It is summed in 64 bits because data + 36 can overflow 32.
    std::uint64_t riff = static_cast<std::uint64_t>(data) + 36;
    std::string out;
    out.reserve(44 + 2 * samples.size());
    out += "RIFF";
    put32(out, riff > held ? held : static_cast<std::uint32_t>(riff));
    out += "WAVEfmt ";
    // The format block: 16 bytes long, PCM, one channel, the sample rate, bytes per second, 2
    // bytes per frame, 16 bits per sample. Changing the sample width or channel count means
    // changing these together with the data size.
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, target_rate);
    put32(out, target_rate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, data);
    for (float s : samples) {
        // std::round rounds halves away from zero.
        auto v = std::isnan(s) ? 0
                               : static_cast<std::int16_t>(std::round(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        put16(out, static_cast<std::uint16_t>(v));
    }
    return out;
}

namespace {

    // The views point into `text`, which must outlive them. A final newline adds no empty last
    // line, but "a\n\n" gives "a" and "".
    std::vector<std::string_view> lines(std::string_view text)
    {
        std::vector<std::string_view> out;
        while (!text.empty()) {
            auto nl = text.find('\n');
            auto line = text.substr(0, nl);
            // A carriage return is dropped only as part of a line ending; one at the end of an
            // unterminated last line stays.
            if (nl != std::string_view::npos && line.ends_with('\r'))
                line.remove_suffix(1);
            out.push_back(line);
            if (nl == std::string_view::npos)
                break;
            text.remove_prefix(nl + 1);
        }
        return out;
    }

    // Splits at Unicode white space.
    void words(std::string_view s, std::vector<std::string_view>& out)
    {
        std::size_t i = 0, start = std::string_view::npos;
        while (i < s.size()) {
            int len = base::text::sequence_at(s, i);
            // Malformed bytes, reported by a length that is not positive, count as part of a word.
            bool white = len > 0 && base::text::is_white_space(base::text::decode_at(s, i, len));
            auto step = static_cast<std::size_t>(len < 0 ? -len : len);
            if (white) {
                if (start != std::string_view::npos)
                    out.push_back(s.substr(start, i - start));
                start = std::string_view::npos;
            } else if (start == std::string_view::npos) {
                start = i;
            }
            i += step;
        }
        if (start != std::string_view::npos)
            out.push_back(s.substr(start));
    }

}

namespace {

    // The length of the escape sequence at `i` (an ESC): a CSI sequence to its final byte, an OSC
    // or other string to its BEL or ST, else ESC and the one character after it.
    std::size_t escape_length(std::string_view s, std::size_t i)
    {
        std::size_t at = i + 1;
        if (at >= s.size())
            return 1;
        char kind = s[at++];
        if (kind == '[') {
            while (at < s.size() && !(s[at] >= '@' && s[at] <= '~'))
                ++at;
            // For ESC "[31m" the scan stops at "m" and the length is 5. The minimum covers a
            // sequence cut off before its final byte.
            return std::min(at + 1, s.size()) - i;
        }
        if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
            for (; at < s.size(); ++at) {
                if (s[at] == '\a')
                    return at + 1 - i;
                if (s[at] == '\x1b' && at + 1 < s.size() && s[at + 1] == '\\')
                    return at + 2 - i;
            }
            // An unterminated string takes all the remaining text with it.
            return s.size() - i;
        }
        return at - i;
    }

    // The text without terminal escape sequences and control characters, which a command's
    // coloured output carries; white space stays, to part the words.
    std::string without_controls(std::string_view s)
    {
        std::string out;
        out.reserve(s.size());
        for (std::size_t i = 0; i < s.size();) {
            if (s[i] == '\x1b') {
                i += escape_length(s, i);
                continue;
            }
            int len = base::text::sequence_at(s, i);
            auto step = static_cast<std::size_t>(len < 0 ? -len : len);
            // Malformed bytes are tested as U+FFFD, which is no control character, so the original
            // bytes are copied through.
            char32_t c = len > 0 ? base::text::decode_at(s, i, len) : U'\ufffd';
            bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
            if (!control || base::text::is_white_space(c))
                out.append(s.substr(i, step));
            i += step;
        }
        return out;
    }

    // Every "(...)" and "[...]" span removed, brackets included; spans do not nest, and a bracket
    // never closed is kept with what follows it, as words the speaker said.
    std::string without_annotations(std::string_view joined)
    {
        std::string kept;
        kept.reserve(joined.size());
        // Past the last closing bracket nothing closes: each search runs only to a close it finds.
        auto last_paren = joined.rfind(')'), last_square = joined.rfind(']');
        for (std::size_t i = 0; i < joined.size(); ++i) {
            char c = joined[i];
            auto last = c == '(' ? last_paren : c == '[' ? last_square : std::string_view::npos;
            // A closing bracket of the same kind must lie ahead; otherwise find would return npos
            // and wreck the index.
            if (last != std::string_view::npos && last > i) {
                // Leaves i on the closing bracket, and the loop's increment steps past it. The
                // first close ends the span: "(b (c) d" leaves " d".
                i = joined.find(c == '(' ? ')' : ']', i + 1);
                continue;
            }
            kept.push_back(c);
        }
        return kept;
    }

}

// Escapes go first so they cannot hide a leading "[", and time ranges are cut while lines are
// still separate. Annotations go after joining, so one may span lines. "[0 --> 2] hello
// (music)\nworld" becomes "hello world".
std::string clean_text(std::string_view raw)
{
    auto input = without_controls(raw);
    std::vector<std::string_view> all;
    for (auto line : lines(input)) {
        line = base::text::trim(line);
        if (line.starts_with('[') && line.find("-->") != std::string_view::npos) {
            auto close = line.find(']');
            // A time range without its closing bracket discards the whole line.
            line = close == std::string_view::npos ? std::string_view {} : line.substr(close + 1);
        }
        words(line, all);
    }
    std::string joined;
    for (auto w : all) {
        joined += w;
        joined += ' ';
    }
    auto kept = without_annotations(joined);
    std::vector<std::string_view> left;
    // Splitting again collapses the double spaces that removed annotations leave.
    words(kept, left);
    std::string out;
    for (auto w : left) {
        if (!out.empty())
            out += ' ';
        out += w;
    }
    return out;
}

namespace {

    // UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character, and the
    // end of the text counts as a boundary.
    bool is_boundary(std::string_view s, std::size_t i)
    {
        return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    }

    // Whether the character ending at `end` (or starting at `start`) is white space.
    bool white_before(std::string_view s)
    {
        std::size_t i = s.size();
        do
            --i;
        while (i > 0 && !is_boundary(s, i));
        int len = base::text::sequence_at(s, i);
        return len > 0 && base::text::is_white_space(base::text::decode_at(s, i, len));
    }
    bool white_after(std::string_view s)
    {
        int len = base::text::sequence_at(s, 0);
        return len > 0 && base::text::is_white_space(base::text::decode_at(s, 0, len));
    }

}

Inserted insert_text(std::string_view text, std::size_t cursor, std::string_view piece)
{
    // The cursor is a byte offset. One past the end is clamped, and one inside a multi-byte
    // character moves back to its start, so the character is never split.
    std::size_t at = std::min(cursor, text.size());
    while (at > 0 && !is_boundary(text, at))
        --at;
    auto before = text.substr(0, at);
    auto after = text.substr(at);
    std::string middle;
    if (!before.empty() && !white_before(before))
        middle += ' ';
    middle += piece;
    if (!after.empty() && !white_after(after))
        middle += ' ';
    Inserted out;
    out.text.reserve(text.size() + middle.size());
    out.text.append(before).append(middle).append(after);
    // The cursor ends after the piece and any space added behind it: inserting "x" at 1 in "ab"
    // gives "a x b" with the cursor at 4.
    out.cursor = at + middle.size();
    return out;
}

std::string last_line(std::string_view output)
{
    auto all = lines(output);
    // The result is copied out of the view. Output ending in a single newline yields the line
    // before it, and empty output yields an empty string.
    return all.empty() ? std::string() : std::string(all.back());
}

}
