#pragma once

// Small text and time rules of the memory panel: ISO-8601 times read into milliseconds, the
// bracketed time a memory may open with, and a memory's one-line heading. Pure; what they
// cannot read gives no value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace memory {

// Milliseconds since 1970-01-01T00:00:00Z of a date or a date-time; none when it does not read.
std::optional<double> iso_ms(std::string_view);

// Days since 1970-01-01 of a proleptic Gregorian date; months and days are not range-checked.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

struct TimePrefix {
    std::string_view time; // between the brackets
    std::string_view rest; // after "]", leading white space removed
};
// "[<time>] rest" when the bracketed part reads as a time.
std::optional<TimePrefix> split_time_prefix(std::string_view);

// The first non-blank line after any time prefix, trimmed, at most 160 characters and "…".
std::string heading_of(std::string_view);

// The detail's label of a hit: "Memory · 3d ago" when its time reads, else "Memory". The time is
// `occurredAt` when the engine sent one (even one that does not read), else the text's prefix.
std::string hit_label(std::string_view text, std::optional<std::string> const& occurred_at, double now);

// The forget preview's heading and the confirm button's label for n texts.
std::string removes_line(std::size_t n);
std::string confirm_label(std::size_t n);

}
