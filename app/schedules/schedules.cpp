// The scheduled tasks' state: the form's fields, its submission, and the texts of a row.

#include <app/schedules/schedules.hpp>

#include <app/model/text.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/window.hpp>

#include <cstdio>

namespace schedules {

namespace {

    // A UTC time as the schedules hold it ("2026-12-16T09:00:00Z", seconds optional), as Unix seconds.
    std::optional<std::time_t> utc_seconds(std::string_view text)
    {
        std::tm tm {};
        int seconds = 0;
        char zone = 0;
        std::string s(text);
        int n = std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
            &tm.tm_hour, &tm.tm_min, &seconds, &zone);
        if (n == 6 || (n == 7 && zone != 'Z'))
            return std::nullopt; // a local time without its zone is not ours
        if (n != 7) {
            n = std::sscanf(s.c_str(), "%d-%d-%dT%d:%d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                &tm.tm_min, &zone);
            if (n != 6 || zone != 'Z')
                return std::nullopt;
            seconds = 0;
        }
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        tm.tm_sec = seconds;
        return timegm(&tm);
    }

    std::string when_text(std::string const& stored)
    {
        auto seconds = utc_seconds(stored);
        if (!seconds)
            return stored;
        return local_minute(*seconds);
    }

}

void Schedules::show_form(Editing when, Editing prompt)
{
    m_form = Form { std::move(when), std::move(prompt) };
}

bool Schedules::close()
{
    return std::exchange(m_form, std::nullopt).has_value();
}

std::optional<ui::FocusHandle> Schedules::focus_target(RootCx& cx) const
{
    if (!m_form)
        return std::nullopt;
    return m_form->when.field.read(cx).focus_handle;
}

void Schedules::submit(Services& s, ui::Window& w, RootCx& cx)
{
    if (!m_form)
        return;
    auto when = m_form->when.field.read(cx).text;
    auto prompt = m_form->prompt.field.read(cx).text;
    auto result = s.dispatch(
        model::Command::CreateSchedule { std::move(when), std::move(prompt) }, Feedback::silent(), w, cx);
    auto const* o = result.if_object();
    auto const* error = o ? o->if_contains("error") : nullptr;
    if (error && error->is_string())
        s.model.schedules_dialog.error = std::string(error->as_string());
    else
        s.model.schedules_dialog.error.reset();
    w.refresh();
}

std::string local_minute(std::time_t seconds)
{
    std::tm tm {};
    localtime_r(&seconds, &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
        tm.tm_hour, tm.tm_min);
    return out;
}

bool is_cron_line(std::string_view at)
{
    std::size_t words = 0;
    bool in_word = false;
    for (char c : at) {
        bool blank = c == ' ' || c == '\t';
        if (blank) {
            in_word = false;
            continue;
        }
        bool allowed = (c >= '0' && c <= '9') || c == '*' || c == '/' || c == ',' || c == '-';
        if (!allowed)
            return false;
        if (!in_word)
            ++words;
        in_word = true;
    }
    return words == 5;
}

std::string schedule_status(schedule::Schedule const& s)
{
    std::string line = s.next_run ? "Next: " + when_text(*s.next_run)
        : s.last_run              ? "Ran: " + when_text(*s.last_run)
                                  : std::string("Not scheduled");
    if (is_cron_line(s.at))
        line += " \u00b7 repeats (" + s.at + ")";
    return line;
}

std::string schedule_title(std::string_view prompt)
{
    auto line = model::trim(prompt.substr(0, prompt.find('\n')));
    std::size_t chars = 0, cut = line.size();
    for (std::size_t i = 0; i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && chars++ == 59)
            cut = i;
    if (chars <= 60)
        return std::string(line);
    return std::string(line.substr(0, cut)) + "\u2026";
}

}
