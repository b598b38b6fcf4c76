/*
 * Reads ISO-8601 text by fixed byte positions and turns the result into the panel's labels and
 * headings. iso_ms takes its numbers from field, its day count from days_from_civil and its zone
 * from offset_minutes; split_time_prefix and hit_label build on it. Text that does not read
 * travels up as an empty optional, and the callers then fall back to the whole text or a bare
 * label. No state is kept, but TimePrefix holds views into the caller's string, which must outlive
 * it.
 */
#include <app/memory/text.hpp>

#include <app/model/grouping.hpp>
#include <app/model/text.hpp>

#include <charconv>

namespace memory {

namespace {

    // A signed decimal field that fills its slice exactly: digits, or one sign and digits.
    std::optional<std::int64_t> field(std::string_view text, std::size_t from, std::size_t to)
    {
        // Checked before substr, which throws when its start lies past the end; a text too short
        // for the slice gives no value.
        if (to > text.size() || from >= to)
            return std::nullopt;
        auto s = text.substr(from, to - from);
        bool negative = false;
        if (s.front() == '+' || s.front() == '-') {
            negative = s.front() == '-';
            s.remove_prefix(1);
        }
        if (s.empty())
            return std::nullopt;
        std::int64_t value = 0;
        for (char c : s) {
            if (c < '0' || c > '9')
                return std::nullopt;
            // The slices asked for in iso_ms and offset_minutes hold at most four bytes, so this
            // cannot overflow.
            value = value * 10 + (c - '0');
        }
        return negative ? -value : value;
    }

    bool single_byte(std::string_view text, std::size_t at)
    {
        // Accepts any ASCII byte as a separator, but refuses a byte that belongs to a multi-byte
        // UTF-8 character.
        return at < text.size() && static_cast<unsigned char>(text[at]) < 0x80;
    }

    // The zone's offset in minutes; none when the rest is not a zone.
    std::optional<std::int64_t> offset_minutes(std::string_view rest)
    {
        if (rest.empty())
            return 0;
        auto count = model::character_count(rest);
        if (count == 1)
            return rest == "Z" || rest == "z" ? std::optional<std::int64_t>(0) : std::nullopt;
        // Two characters, as in "+5", cannot hold a sign and two hour digits.
        if (count == 2)
            return std::nullopt;
        if (!single_byte(rest, 0))
            return std::nullopt;
        std::int64_t sign = rest.front() == '-' ? -1 : 1;
        auto hours = field(rest, 1, 3);
        if (!hours)
            return std::nullopt;
        // A sign and two digits alone name whole hours; the minutes are read only when written.
        std::int64_t minutes = 0;
        // Taking the last two bytes serves both "-0800" and "+02:00". "+05:30" gives 5 * 60 + 30 =
        // 330.
        if (rest.size() > 3)
            minutes = field(rest, rest.size() - 2, rest.size()).value_or(0);
        return sign * (*hours * 60 + minutes);
    }

}

std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d)
{
    // January and February count as the end of the year before, so a leap day is the last day of
    // its year. 2024-05-17 gives era 5, yoe 24, doy 77 and doe 8843, hence 730485 + 8843 - 719468
    // = 19860.
    y -= m < 3 ? 1 : 0;
    // Integer division rounds toward zero; the shift by 399 makes it round down, so year -1 falls
    // in era -1 with yoe 399.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t mp = (m + 9) % 12;
    std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    std::int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::optional<double> iso_ms(std::string_view text)
{
    auto year = field(text, 0, 4);
    auto month = field(text, 5, 7);
    auto day = field(text, 8, 10);
    if (!year || !month || !day || !single_byte(text, 4) || !single_byte(text, 7))
        return std::nullopt;
    auto days = days_from_civil(*year, *month, *day);
    if (text.size() == 10)
        return static_cast<double>(days) * 86400.0 * 1000.0;
    auto hour = field(text, 11, 13);
    auto minute = field(text, 14, 16);
    auto second = field(text, 17, 19);
    if (!hour || !minute || !second || !single_byte(text, 10) || !single_byte(text, 13)
        || !single_byte(text, 16))
        return std::nullopt;
    double fraction = 0;
    std::string_view rest;
    if (text.size() > 19) {
        if (text[19] == '.') {
            // A dot with no digits after it leaves "0.", which reads as zero.
            std::size_t end = 20;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                ++end;
            auto digits = "0." + std::string(text.substr(20, end - 20));
            std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
            rest = text.substr(end);
        } else {
            rest = text.substr(19);
        }
    }
    auto offset = offset_minutes(rest);
    if (!offset)
        return std::nullopt;
    // Local time minus its offset is UTC: 10:30 at +02:00 becomes 08:30.
    auto seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - *offset * 60;
    return (static_cast<double>(seconds) + fraction) * 1000.0;
}

std::optional<TimePrefix> split_time_prefix(std::string_view text)
{
    if (!text.starts_with('['))
        return std::nullopt;
    auto close = text.find(']', 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    auto time = text.substr(1, close - 1);
    if (!iso_ms(time))
        return std::nullopt;
    auto rest = text.substr(close + 1);
    // The subtraction below needs trim to return a view into rest. An all-blank rest takes the
    // other branch, so no pointer of an empty view is used.
    auto trimmed = model::trim(rest);
    // Only the leading white space goes: keep what follows the trimmed text.
    if (!trimmed.empty())
        rest = rest.substr(static_cast<std::size_t>(trimmed.data() - rest.data()));
    else
        rest = rest.substr(rest.size());
    return TimePrefix { time, rest };
}

std::string heading_of(std::string_view text)
{
    if (auto prefix = split_time_prefix(text))
        text = prefix->rest;
    std::string_view chosen = text;
    for (auto line : model::lines(text)) {
        if (!model::trim(line).empty()) {
            chosen = line;
            break;
        }
    }
    chosen = model::trim(chosen);
    // Counted in characters, not bytes, so accented text gets the same length as plain text.
    constexpr std::size_t limit = 160;
    if (model::character_count(chosen) > limit)
        return std::string(base::text::first_chars(chosen, limit)) + "…";
    return std::string(chosen);
}

std::string hit_label(std::string_view text, std::optional<std::string> const& occurred_at, double now)
{
    std::optional<double> at;
    if (occurred_at)
        at = iso_ms(*occurred_at);
    else if (auto prefix = split_time_prefix(text))
        at = iso_ms(prefix->time);
    if (!at)
        return "Memory";
    return "Memory · " + model::format_relative(*at, now);
}

std::string removes_line(std::size_t n)
{
    if (n == 0)
        return "Nothing matches it closely enough; nothing would be forgotten.";
    if (n == 1)
        return "Forgetting removes this memory:";
    return "Forgetting removes these " + std::to_string(n) + " memories:";
}

std::string confirm_label(std::size_t n)
{
    return n == 1 ? std::string("Forget it") : "Forget " + std::to_string(n);
}

}
