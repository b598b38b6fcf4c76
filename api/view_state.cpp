/*
 * Writes the view settings and labelled controls as JSON values and gives each enum its spelling.
 * Every enum has a table with its rows in value order, checked at compile time, so spelling can
 * use the value as an index and the enum writers build on spelling. Floats in Layout and
 * ElementInfo pass through write_float. Group goes through the record macros instead, with both
 * keys optional.
 */
#include <api/record.hpp>
#include <api/view_state.hpp>

#include <cmath>

namespace {

// JSON has no form for NaN or infinity. For finite values the widening to double is exact.
void write_float(float f, base::json::Value& out)
{
    if (std::isfinite(f))
        out = static_cast<double>(f);
    else
        out = nullptr;
}

// True when row i holds the enumerator of value i. It sees only the rows present, so it cannot
// notice an enumerator without one.
template<class E, std::size_t N>
constexpr bool rows_in_order(std::array<std::pair<E, std::string_view>, N> const& rows)
{
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(rows[i].first) != i)
            return false;
    return true;
}

using settings::AgentBrowser;
using settings::ThemeMode;
using settings::TranscriptView;

constexpr std::array<std::pair<ThemeMode, std::string_view>, 3> theme_modes { {
    { ThemeMode::system, "system" },
    { ThemeMode::light, "light" },
    { ThemeMode::dark, "dark" },
} };
constexpr std::array<std::pair<TranscriptView, std::string_view>, 3> transcript_views { {
    { TranscriptView::normal, "normal" },
    { TranscriptView::thinking, "thinking" },
    { TranscriptView::verbose, "verbose" },
} };
constexpr std::array<std::pair<AgentBrowser, std::string_view>, 3> agent_browsers { {
    { AgentBrowser::both, "both" },
    { AgentBrowser::builtin, "builtin" },
    { AgentBrowser::chrome, "chrome" },
} };
// An enumerator added after `dark` needs a row and must be named here, because spelling indexes
// without a bounds check.
static_assert(rows_in_order(theme_modes) && theme_modes.back().first == ThemeMode::dark);
static_assert(rows_in_order(transcript_views) && transcript_views.back().first == TranscriptView::verbose);
static_assert(rows_in_order(agent_browsers) && agent_browsers.back().first == AgentBrowser::chrome);

}

namespace settings {

using base::json::defaulted;
using base::json::key;

QVX_API_RECORD(Group, "settings::Group", key("name", &Group::name, defaulted),
    key("sessionIds", &Group::session_ids, defaulted))
QVX_API_LIST(Group, "settings::Group")

void json_write(Layout const& in, base::json::Value& out)
{
    auto& object = out.emplace_object();
    // An unset width leaves its key out, while a set width that is not finite keeps the key with
    // null.
    if (in.sidebar)
        write_float(*in.sidebar, object["sidebar"]);
    if (in.rail)
        write_float(*in.rail, object["rail"]);
    if (!in.panes.empty()) {
        auto& panes = object["panes"].emplace_object();
        for (auto const& [name, width] : in.panes)
            write_float(width, panes[name]);
    }
}

// The view points at a string literal, so it stays valid for the whole run.
std::string_view spelling(ThemeMode mode)
{
    return theme_modes[static_cast<std::size_t>(mode)].second;
}
std::string_view spelling(TranscriptView view)
{
    return transcript_views[static_cast<std::size_t>(view)].second;
}
std::string_view spelling(AgentBrowser browser)
{
    return agent_browsers[static_cast<std::size_t>(browser)].second;
}
void json_write(ThemeMode mode, base::json::Value& out)
{
    out = boost::json::string(spelling(mode));
}
void json_write(TranscriptView view, base::json::Value& out)
{
    out = boost::json::string(spelling(view));
}
void json_write(AgentBrowser browser, base::json::Value& out)
{
    out = boost::json::string(spelling(browser));
}

}

namespace a11y {

void json_write(ElementInfo const& in, base::json::Value& out)
{
    auto& object = out.emplace_object();
    object.emplace("id", in.id);
    object.emplace("role", in.role);
    object.emplace("text", in.text);
    auto& bounds = object["bounds"].emplace_array();
    // Each slot starts as null and is filled through its reference before the next append can move
    // the array. A null keeps its place, so the other positions keep their meaning.
    for (float f : in.bounds)
        write_float(f, bounds.emplace_back(nullptr));
}

}
