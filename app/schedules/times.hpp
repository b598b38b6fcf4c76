#pragma once

// When a scheduled prompt runs: a one-off ISO time or a five-field cron line, read from the one
// text the user types; the next run of a cron line; the UTC texts the schedules file keeps; and
// the two calendars (local time and UTC) all of it is computed in. Pure functions, no state.

#include <base/error.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace schedule {

// Seconds since 1970-01-01 00:00:00 UTC.
using Seconds = std::int64_t;

// A moment's calendar parts in a zone; weekday 0 is Sunday.
struct Parts {
    std::int64_t year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 4;
    bool operator==(Parts const&) const = default;
};

// The clock calendar parts are read and built in: the process's zone as the C library sees it
// (TZ), or UTC, in which the stored times are kept.
class Zone {
public:
    static constexpr Zone local() { return Zone(false); }
    static constexpr Zone utc() { return Zone(true); }

    Parts parts(Seconds) const;
    // Values past their ranges carry over: day 32 of January is 1 February, hour 24 the next day.
    Seconds timestamp(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
        std::int64_t minute, std::int64_t second) const;
    bool is_utc() const { return m_utc; }

private:
    explicit constexpr Zone(bool utc)
        : m_utc(utc)
    {
    }
    bool m_utc;
};

// A parsed cron line: a bit per allowed value of each field, and how the two day fields combine.
struct Cron {
    std::uint64_t minutes = 0; // bits 0-59
    std::uint64_t hours = 0; // 0-23
    std::uint64_t days = 0; // 1-31
    std::uint64_t months = 0; // 1-12
    std::uint64_t weekdays = 0; // 0-6, Sunday 0 (a 7 is stored as 0)
    // The day field's word begins with "*": the two day fields must then both match; when
    // neither begins with "*", either may.
    bool days_starred = false;
    bool weekdays_starred = false;

    // Whether the calendar day matches the month and the day rule.
    bool day_matches(Parts const&) const;
    // Whether no date can ever match, told from the fields alone (the 31st of February).
    bool never_runs() const;
    // The first date after year-month-day that the months and the day rule allow; none within
    // 400 years.
    std::optional<std::array<std::int64_t, 3>> next_day(std::int64_t year, int month, int day) const;
    // The first whole minute strictly after `after` that the line matches; none when it never
    // runs, or within 100,000 candidates. A day that cannot match is skipped on the calendar,
    // without a candidate of its own.
    // `examined`: how many candidates it looked at.
    std::optional<Seconds> next_after(Seconds after, Zone, int* examined = nullptr) const;
    bool operator==(Cron const&) const = default;
};

// A one-off moment.
struct Once {
    Seconds at = 0;
    bool operator==(Once const&) const = default;
};

using When = std::variant<Cron, Once>;

// The when-text: exactly five words is a cron line, anything else an ISO time; the error's text is
// the message the user sees, damaged for a text that does not read.
base::Expected<When> parse_when(std::string_view text, Zone);

// One cron field's bit set, the field's name and bounds used in its message.
base::Expected<std::uint64_t> cron_field(
    std::string_view text, std::uint32_t lowest, std::uint32_t highest, std::string_view name);

// "2026-12-04T09:00", seconds and a fraction optional, "Z" or "+hh:mm" for another zone; a text
// naming no zone is read in `zone`.
base::Expected<Seconds> parse_iso(std::string_view text, Zone zone);

// "2026-12-04T09:00:00Z".
std::string format_utc(Seconds);

// The hint every refused time ends with.
inline constexpr std::string_view when_hint
    = "use a time like 2026-12-04T09:00 (Z or +hh:mm for another zone) "
      "or a cron line like 0 9 * * 1-5";

}
