/*
 * Shortens default session titles by shape alone: a title must be the known words, a separator and
 * a time stamp, with nothing before or after.
 */
#include <app/model/titles.hpp>

namespace model {

namespace {

    // 2025-01-31T09:05:00.123Z: only the shape counts.
    bool time_stamp(std::string_view s)
    {
        if (s.size() != 24)
            return false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // Zero marks a place that must hold a digit.
            char want = i == 4 || i == 7 ? '-'
                : i == 10                ? 'T'
                : i == 13 || i == 16     ? ':'
                : i == 19                ? '.'
                : i == 23                ? 'Z'
                                         : 0;
            if (want ? s[i] != want : (s[i] < '0' || s[i] > '9'))
                return false;
        }
        return true;
    }

    bool default_title(std::string_view title, std::string_view words)
    {
        // The length is compared first, so both substr calls stay in range; for "New session" it
        // must be 11 + 3 + 24 = 38.
        return title.size() == words.size() + 3 + 24 && title.starts_with(words)
            && title.substr(words.size(), 3) == " - " && time_stamp(title.substr(words.size() + 3));
    }

}

std::string_view shown_title(std::string_view title)
{
    if (title.empty())
        return "Untitled";
    if (default_title(title, "New session"))
        return "New session";
    if (default_title(title, "Child session"))
        return "Child session";
    // Still a view of the caller's characters, which must outlive it.
    return title;
}

}
