// Schedule times: the two calendars, ISO texts, cron fields and lines, and the next-run search.

#include <app/schedules/times.hpp>

#include <base/text.hpp>

#include <climits>
#include <cstdio>
#include <ctime>
#include <vector>

namespace schedule {

namespace {

    // Division rounded down instead of toward zero, which moments before 1970 need: -1 / 86400
    // truncates to 0, but a remainder is left and the signs differ, so the answer is -1, the last
    // day of 1969.
    constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b)
    {
        auto q = a / b;
        return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
    }

    // Days since 1970-01-01 of a proleptic Gregorian date, month 1-12.
    constexpr std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d)
    {
        // The year is counted from March, so a leap day comes last in it and January and February
        // belong to the year before. 1970-01-01 becomes year 1969: era 4, year 369 of the era, day
        // 306, and the sum below comes to 0.
        y -= m <= 2;
        std::int64_t era = floor_div(y, 400);
        std::int64_t yoe = y - era * 400;
        std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    }

    Parts utc_parts(Seconds t)
    {
        std::int64_t days = floor_div(t, 86400);
        std::int64_t rest = t - days * 86400;
        std::int64_t z = days + 719468;
        std::int64_t era = floor_div(z, 146097);
        std::int64_t doe = z - era * 146097;
        // Takes the leap days out of the day count so that dividing by 365 gives the year of the
        // era. The era's last day, 146096, leaves 145999 and so year 399, not 400.
        std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        std::int64_t mp = (5 * doy + 2) / 153;
        Parts p;
        p.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
        p.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
        p.year = yoe + era * 400 + (p.month <= 2);
        p.hour = static_cast<int>(rest / 3600);
        p.minute = static_cast<int>(rest % 3600 / 60);
        p.second = static_cast<int>(rest % 60);
        // 1970-01-01 was a Thursday, hence the 4. Adding 7 is for days before 1970, where the
        // remainder can be negative: day -5 gives -1, then 6, a Saturday.
        p.weekday = static_cast<int>(((days + 4) % 7 + 7) % 7);
        return p;
    }

    Seconds utc_timestamp(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
        std::int64_t minute, std::int64_t second)
    {
        // Months carry into the year both ways: month 13 of 2026 becomes January 2027, month 0
        // December 2025. Days and smaller units need no such step, as the sum below carries them
        // by itself.
        std::int64_t m0 = month - 1;
        year += floor_div(m0, 12);
        month = m0 - floor_div(m0, 12) * 12 + 1;
        std::int64_t days = days_from_civil(year, month, 1) + day - 1;
        return days * 86400 + hour * 3600 + minute * 60 + second;
    }

    bool fits_int(std::int64_t v)
    {
        return v >= INT_MIN && v <= INT_MAX;
    }

    bool leap(std::int64_t y)
    {
        return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    }

    int month_length(std::int64_t y, int m)
    {
        static constexpr int lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        return m == 2 && leap(y) ? 29 : lengths[m - 1];
    }

    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    // The digits at [from, from + count) as a number; none when any is not an ASCII digit.
    std::optional<int> digits(std::string_view s, std::size_t from, std::size_t count)
    {
        int v = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (i >= s.size() || !is_digit(s[i]))
                return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    }

    // One or more ASCII digits after an optional "+", within 32 bits.
    std::optional<std::uint32_t> cron_number(std::string_view s)
    {
        if (!s.empty() && s[0] == '+')
            s.remove_prefix(1);
        if (s.empty())
            return std::nullopt;
        std::uint64_t v = 0;
        for (char c : s) {
            if (!is_digit(c))
                return std::nullopt;
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
            // Checked after each digit, so the 64-bit value cannot wrap however long the text is;
            // 4294967296 is the first number refused.
            if (v > UINT32_MAX)
                return std::nullopt;
        }
        return static_cast<std::uint32_t>(v);
    }

    // The words of a text split at runs of Unicode white space.
    std::vector<std::string_view> words(std::string_view s)
    {
        std::vector<std::string_view> out;
        std::size_t start = std::string_view::npos;
        for (std::size_t i = 0; i < s.size();) {
            int len = base::text::sequence_at(s, i);
            std::size_t n = static_cast<std::size_t>(len < 0 ? -len : len);
            // A negative length is stepped over by its size and counts as part of a word, never as
            // white space.
            bool blank = len > 0 && base::text::is_white_space(base::text::decode_at(s, i, len));
            if (blank && start != std::string_view::npos) {
                out.push_back(s.substr(start, i - start));
                start = std::string_view::npos;
            } else if (!blank && start == std::string_view::npos) {
                start = i;
            }
            i += n;
        }
        if (start != std::string_view::npos)
            out.push_back(s.substr(start));
        return out;
    }

    base::Error not_a_time(std::string_view text)
    {
        return base::Error(base::ErrorKind::damaged, {},
            "not a time: \"" + std::string(text) + "\"; " + std::string(when_hint));
    }

    // A date the calendar lacks, or a local minute the clocks skip.
    base::Error no_such_time(std::string_view text)
    {
        return base::Error(base::ErrorKind::damaged, {}, "no such time: \"" + std::string(text) + "\"");
    }

}

Parts Zone::parts(Seconds t) const
{
    if (!m_utc) {
        std::time_t tt = static_cast<std::time_t>(t);
        std::tm tm {};
        if (localtime_r(&tt, &tm)) {
            return { static_cast<std::int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, tm.tm_wday };
        }
    }
    return utc_parts(t);
}

Seconds Zone::timestamp(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
    std::int64_t minute, std::int64_t second) const
{
    // std::tm holds ints, so a wider value would be cut on the way in; such fields are reckoned on
    // the UTC calendar below instead.
    if (!m_utc && fits_int(year - 1900) && fits_int(month - 1) && fits_int(day) && fits_int(hour)
        && fits_int(minute) && fits_int(second)) {
        std::tm tm {};
        tm.tm_year = static_cast<int>(year - 1900);
        tm.tm_mon = static_cast<int>(month - 1);
        tm.tm_mday = static_cast<int>(day);
        tm.tm_hour = static_cast<int>(hour);
        tm.tm_min = static_cast<int>(minute);
        tm.tm_sec = static_cast<int>(second);
        tm.tm_isdst = -1; // daylight-saving time is the C library's to decide
        // mktime carries fields past their range, so hour 36 is noon of the next day. It also
        // moves a local time the clocks skip to one that exists, which parse_iso finds out by
        // reading the moment back.
        std::time_t t = std::mktime(&tm);
        if (t != -1)
            return static_cast<Seconds>(t);
    }
    return utc_timestamp(year, month, day, hour, minute, second);
}

bool Cron::day_matches(Parts const& p) const
{
    if (!(months >> p.month & 1))
        return false;
    bool day = days >> p.day & 1;
    bool weekday = weekdays >> p.weekday & 1;
    // As standard cron: a day field that begins with "*" makes both fields count; a plain "*" has
    // every bit, so it leaves the other to decide.
    if (days_starred || weekdays_starred)
        return day && weekday;
    return day || weekday;
}

bool Cron::never_runs() const
{
    if (!minutes || !hours || !months || (!days && !weekdays))
        return true;
    // Either day field alone may match: every month has each weekday.
    if (!days_starred && !weekdays_starred)
        return false;
    // Both must match on one date: any date of the line's months that exists in some year meets
    // every weekday over the years (29 February included).
    if (!weekdays)
        return true;
    // Looks for one listed day that a listed month has. February counts 29 days, so "0 0 29 2 *"
    // finds one, while "0 0 30 2 *" finds none and never runs.
    for (int m = 1; m <= 12; ++m)
        if (months >> m & 1)
            for (int d = 1; d <= (m == 2 ? 29 : month_length(2001, m)); ++d)
                if (days >> d & 1)
                    return false;
    return true;
}

std::optional<std::array<std::int64_t, 3>> Cron::next_day(std::int64_t year, int month, int day) const
{
    // A zone's calendar days are consecutive dates, so they are counted here without the zone;
    // a line that runs at all matches within 28 years (a leap day on a given weekday).
    for (int step = 0; step < 400 * 366; ++step) {
        // The day moves on before it is tested, so the date passed in is never the answer;
        // next_after relies on this to get past a day that does not match.
        if (++day > month_length(year, month)) {
            day = 1;
            if (++month > 12)
                month = 1, ++year;
        }
        if (!(months >> month & 1)) {
            day = month_length(year, month); // the rest of a month outside the line
            continue;
        }
        Parts p;
        p.year = year;
        p.month = month;
        p.day = day;
        p.weekday = static_cast<int>(((days_from_civil(year, month, day) + 4) % 7 + 7) % 7);
        if (day_matches(p))
            return std::array<std::int64_t, 3> { year, month, day };
    }
    return std::nullopt;
}

std::optional<Seconds> Cron::next_after(Seconds after, Zone zone, int* examined_out) const
{
    int examined = 0;
    auto told = [&](std::optional<Seconds> found) {
        if (examined_out)
            *examined_out = examined;
        return found;
    };
    // Decided from the fields, before any candidate: "0 0 31 2 *" never comes.
    if (never_runs())
        return told(std::nullopt);
    // Rounded down to the minute, then one minute on, so the search starts strictly later than
    // `after`: 09:00:00 and 09:00:59 both start at 09:01, and -61 starts at -60.
    Seconds t = floor_div(after, 60) * 60 + 60;
    // Where the clocks change, the start of an hour or a day may resolve to a moment that is not
    // after t. Going on by a minute then keeps the search moving forward instead of standing
    // still.
    auto later = [&](Seconds start) { return start > t ? start : t + 60; };
    // The count goes up only as a candidate is left behind, so the minute returned is not in it.
    // Reaching the limit gives the same empty answer as a line that never runs.
    for (; examined < 100'000; ++examined) {
        auto p = zone.parts(t);
        if (p.second != 0)
            t = t - p.second + 60; // a zone whose offset is not whole minutes
        else if (!day_matches(p)) {
            // Straight to the start of the next day that matches, found on the calendar.
            auto next = next_day(p.year, p.month, p.day);
            if (!next)
                return told(std::nullopt);
            t = later(zone.timestamp((*next)[0], (*next)[1], (*next)[2], 0, 0, 0));
        } else if (!(hours >> p.hour & 1))
            t = later(zone.timestamp(p.year, p.month, p.day, p.hour + 1, 0, 0));
        else if (minutes >> p.minute & 1)
            return told(t);
        else
            t += 60;
    }
    return told(std::nullopt);
}

base::Expected<std::uint64_t> cron_field(
    std::string_view text, std::uint32_t lowest, std::uint32_t highest, std::string_view name)
{
    auto bad = [&] {
        return std::unexpected(base::Error(base::ErrorKind::damaged, {},
            base::text::fill("cron {} \"{}\" is not valid ({}-{}, *, lists, ranges, */n)", std::string(name),
                std::string(text), static_cast<std::uint64_t>(lowest), static_cast<std::uint64_t>(highest))));
    };
    auto within = [&](std::uint32_t v) { return v >= lowest && v <= highest; };
    std::uint64_t bits = 0;
    for (std::size_t start = 0;;) {
        auto comma = text.find(',', start);
        auto piece
            = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // This refuses "1,,2" and the empty word, and a trailing comma too, since the piece after
        // it is empty.
        if (piece.empty())
            return bad();
        auto slash = piece.find('/');
        auto range = piece.substr(0, slash);
        std::uint64_t step = 1;
        if (slash != std::string_view::npos) {
            auto n = cron_number(piece.substr(slash + 1));
            if (!n || *n < 1)
                return bad();
            step = *n;
        }
        std::uint32_t from = lowest, to = highest;
        if (range != "*") {
            if (auto dash = range.find('-'); dash != std::string_view::npos) {
                auto a = cron_number(range.substr(0, dash));
                auto b = cron_number(range.substr(dash + 1));
                if (!a || !b || !within(*a) || !within(*b) || *a > *b)
                    return bad();
                from = *a;
                to = *b;
            } else {
                auto n = cron_number(range);
                if (!n || !within(*n))
                    return bad();
                from = *n;
                // A single number with a step runs to the top of the field: "5/20" in the minutes
                // gives 5, 25 and 45, while a plain "5" gives only itself.
                to = slash != std::string_view::npos ? highest : *n;
            }
        }
        // The counter is 64 bits wide so that a huge step ends the loop instead of wrapping: 0
        // plus 4294967295 is past 59. The shift needs bounds below 64; the highest passed here is
        // 59.
        for (std::uint64_t v = from; v <= to; v += step)
            bits |= std::uint64_t(1) << v;
        if (comma == std::string_view::npos)
            return bits;
        start = comma + 1;
    }
}

base::Expected<When> parse_when(std::string_view text, Zone zone)
{
    auto trimmed = base::text::trim(text);
    if (trimmed.empty())
        return std::unexpected(
            base::Error(base::ErrorKind::other, {}, "a schedule needs a time; " + std::string(when_hint)));
    auto w = words(trimmed);
    if (w.size() != 5) {
        auto at = parse_iso(trimmed, zone);
        if (!at)
            return std::unexpected(std::move(at.error()));
        return Once { *at };
    }
    Cron c;
    // The weekday first: its message is the one a line of five wrong words gets.
    auto weekdays = cron_field(w[4], 0, 7, "weekday");
    if (!weekdays)
        return std::unexpected(std::move(weekdays.error()));
    struct Field {
        std::string_view word;
        std::uint32_t lowest, highest;
        char const* name;
        std::uint64_t* bits;
    };
    for (auto const& f :
        { Field { w[0], 0, 59, "minute", &c.minutes }, Field { w[1], 0, 23, "hour", &c.hours },
            Field { w[2], 1, 31, "day of month", &c.days }, Field { w[3], 1, 12, "month", &c.months } }) {
        auto bits = cron_field(f.word, f.lowest, f.highest, f.name);
        if (!bits)
            return std::unexpected(std::move(bits.error()));
        *f.bits = *bits;
    }
    c.weekdays = *weekdays;
    // Sunday may be written 0 or 7, but a moment's weekday is 0 to 6, so bit 7 moves to bit 0:
    // "5-7" is 224 as read and 97 as kept.
    if (c.weekdays >> 7 & 1)
        c.weekdays = (c.weekdays & ~(std::uint64_t(1) << 7)) | 1;
    c.days_starred = w[2].starts_with('*');
    c.weekdays_starred = w[4].starts_with('*');
    return c;
}

base::Expected<Seconds> parse_iso(std::string_view text, Zone zone)
{
    auto t = base::text::trim(text);
    // The length is tested first, so the fixed positions read here and below exist.
    if (t.size() < 16 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't' && t[10] != ' ')
        || t[13] != ':')
        return std::unexpected(not_a_time(t));
    auto year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2), hour = digits(t, 11, 2),
         minute = digits(t, 14, 2);
    if (!year || !month || !day || !hour || !minute)
        return std::unexpected(not_a_time(t));
    int second = 0;
    std::size_t rest = 16;
    if (t.size() > 16 && t[16] == ':') {
        auto s = digits(t, 17, 2);
        if (!s)
            return std::unexpected(not_a_time(t));
        second = *s;
        rest = 19;
        if (rest < t.size() && (t[rest] == '.' || t[rest] == ',')) {
            ++rest;
            while (rest < t.size() && is_digit(t[rest]))
                ++rest; // a fraction of a second, ignored
        }
    }
    auto zone_text = t.substr(rest);
    std::optional<Seconds> offset;
    if (zone_text == "Z" || zone_text == "z") {
        offset = 0;
    } else if (!zone_text.empty()) {
        if (zone_text[0] != '+' && zone_text[0] != '-')
            return std::unexpected(not_a_time(t));
        // Colons are dropped, so "+05:30" and "+0530" read alike; "+5:30" leaves three digits and
        // is refused for not having four.
        std::string hhmm;
        for (char c : zone_text.substr(1))
            if (c != ':')
                hhmm += c;
        auto hh = hhmm.size() == 4 ? digits(hhmm, 0, 2) : std::nullopt;
        auto mm = hhmm.size() == 4 ? digits(hhmm, 2, 2) : std::nullopt;
        if (!hh || !mm || *hh > 23 || *mm > 59)
            return std::unexpected(not_a_time(t));
        offset = (zone_text[0] == '-' ? -1 : 1) * (*hh * 3600 + *mm * 60);
    }
    // The month is checked before month_length uses it as an index. Second 60 is let through as a
    // leap second and carries over: 09:00:60 becomes 09:01:00.
    if (*month < 1 || *month > 12 || *day < 1 || *day > month_length(*year, *month) || *hour > 23
        || *minute > 59 || second > 60)
        return std::unexpected(no_such_time(t));
    // The fields are the other zone's clock, so its offset is taken off: 09:00+05:30 is 03:30 UTC.
    // `zone` plays no part here.
    if (offset)
        return utc_timestamp(*year, *month, *day, *hour, *minute, second) - *offset;
    // Built with second 0, and the seconds added at the end: a second of 60 would carry into the
    // next minute and make the comparison below refuse a time that exists.
    Seconds minute_start = zone.timestamp(*year, *month, *day, *hour, *minute, 0);
    // A local minute that the clocks skip (the hour lost to daylight saving) names no moment.
    auto back = zone.parts(minute_start);
    if (back.year != *year || back.month != *month || back.day != *day || back.hour != *hour
        || back.minute != *minute)
        return std::unexpected(no_such_time(t));
    return minute_start + second;
}

std::string format_utc(Seconds t)
{
    auto p = utc_parts(t);
    char out[64];
    // A year is padded to four digits, and a longer one is written in full: year 5 gives "0005",
    // year 12345 keeps its five digits.
    std::snprintf(out, sizeof out, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(p.year),
        p.month, p.day, p.hour, p.minute, p.second);
    return out;
}

}
