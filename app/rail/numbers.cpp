/*
 * Turns raw token figures, settings and paths into the numbers and short texts the rail draws.
 * message_estimate guesses the conversation's share of the tokens, context_of splits the window
 * with it, and auto_line then words the threshold context_of worked out, so those three run in
 * that order. The remaining functions stand alone, and nothing here keeps state between calls.
 * Subtractions of token counts stop at zero, because the counts are unsigned and would otherwise
 * wrap.
 */
#include <app/rail/context_ring.hpp>
#include <app/rail/numbers.hpp>

#include <base/json/value.hpp>
#include <base/text.hpp>

#include <algorithm>
#include <filesystem>
#include <limits>

namespace rail {

namespace {

    std::uint64_t minus(std::uint64_t a, std::uint64_t b)
    {
        return a > b ? a - b : 0;
    }

}

std::uint64_t message_estimate(std::vector<model::Message> const& messages)
{
    // With no compaction marker, start stays 0 and the whole transcript counts. The message
    // holding the marker is itself included, since its other parts may carry text.
    std::size_t start = 0;
    for (std::size_t i = messages.size(); i-- > 0;) {
        auto const& parts = messages[i].parts;
        if (std::any_of(parts.begin(), parts.end(), [](model::Part const& p) {
                auto const* other = p.as<model::OtherPart>();
                return other && other->kind == "compaction";
            })) {
            start = i;
            break;
        }
    }
    // Sizes are in bytes. Part kinds without a branch below, such as reasoning, add nothing.
    std::uint64_t chars = 0, images = 0;
    // Every frame asks: one buffer takes each tool's input in turn.
    std::string written;
    for (std::size_t i = start; i < messages.size(); ++i) {
        for (auto const& part : messages[i].parts) {
            if (auto const* text = part.as<model::TextPart>()) {
                chars += text->text.size();
            } else if (auto const* tool = part.as<model::ToolPart>()) {
                written.clear();
                base::json::write_to(written, tool->input);
                chars += written.size() + tool->output.size();
                images += tool->pictures.size();
            } else if (auto const* file = part.as<model::FilePart>()) {
                if (file->mime.size() > 5 && file->mime.starts_with("image/"))
                    ++images;
            }
        }
    }
    return images * 1500 + chars / 4;
}

Context context_of(
    std::uint64_t used, std::uint64_t limit, AutoCompact const* setting, std::uint64_t estimate)
{
    Context c;
    c.used = used;
    // Usage above the reported limit widens the window, so used never exceeds window and the
    // shares below stay within it.
    c.window = std::max(limit, used);
    c.estimate = estimate;
    // The estimate may overshoot, so it is capped at used; messages and system then add up to used
    // exactly.
    c.messages = std::min(used, estimate);
    c.system = minus(used, c.messages);
    if (setting) {
        if (auto const* at = std::get_if<AtTokens>(setting)) {
            c.threshold = std::min(c.window, at->tokens);
        } else if (auto const* pct = std::get_if<AtPercent>(setting)) {
            // Worked in double, then clamped before the cast, because converting an out-of-range
            // double to an integer is undefined.
            double t = static_cast<double>(c.window) * pct->percent / 100.0;
            constexpr double top = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
            c.threshold = t >= top ? std::numeric_limits<std::uint64_t>::max()
                                   : static_cast<std::uint64_t>(t > 0 ? t : 0);
        }
    }
    if (c.threshold) {
        // The buffer is the part above the threshold not yet eaten by usage. With window 200000
        // and threshold 180000, 150000 used leaves buffer 20000, until 30000 and free 30000;
        // 190000 used leaves buffer 10000 and both others 0.
        c.buffer = minus(c.window, std::max(*c.threshold, used));
        c.until = minus(*c.threshold, used);
    }
    c.free = minus(minus(c.window, c.buffer), used);
    c.percent = c.window > 0
        ? std::min(100.0f, static_cast<float>(static_cast<double>(used) / c.window * 100.0))
        : 0;
    return c;
}

std::string auto_line(AutoCompact const* setting, std::optional<std::uint64_t> threshold)
{
    if (!setting || std::holds_alternative<Unknown>(*setting))
        return "Auto-compact";
    if (std::holds_alternative<Off>(*setting))
        return "Auto-compact off";
    if (std::holds_alternative<ServerDefault>(*setting))
        return "Auto-compact on";
    // The threshold is the one context_of capped: a setting of 300000 tokens in a 200000 window
    // reads "Auto-compact at 200K".
    return "Auto-compact at " + context_ring::format_tokens(threshold.value_or(0));
}

Count connectors(std::vector<mcp::McpServer> const& servers, bool answered)
{
    std::uint64_t connected = 0, broken = 0;
    for (auto const& s : servers) {
        // A disabled server counts on neither side; any status besides these two counts as broken.
        if (s.status == "connected")
            ++connected;
        else if (s.status != "disabled")
            ++broken;
    }
    if (!answered)
        return { "…", broken > 0 };
    // Broken servers win over connected ones, so a single failure hides the connected count.
    if (broken > 0)
        return { std::to_string(broken) + " to reconnect", true };
    if (connected > 0)
        return { std::to_string(connected) + " connected", false };
    return { "None", false };
}

std::string memory_value(RailInfo const* info)
{
    if (!info)
        return "…";
    if (auto const* b = std::get_if<Builtin>(&info->memory))
        return b->memories == 1 ? std::string("1 memory") : std::to_string(b->memories) + " memories";
    auto const& status = std::get<Status>(info->memory).status;
    if (status == "off")
        return "Off";
    if (status == "external")
        return "External";
    return "Unavailable";
}

std::string file_name(std::string_view path)
{
    auto name = std::filesystem::path(path).filename().string();
    // A trailing slash leaves an empty last component, so "/srv/app/" is shown whole.
    if (name.empty() || name == "." || name == "..")
        return base::text::lossy_utf8(path);
    return base::text::lossy_utf8(name);
}

std::string parent_text(std::string_view folder, std::string_view home)
{
    auto p = std::filesystem::path(folder);
    // The root has nothing above it and a bare name has no parent; both give an empty text.
    if (!p.has_relative_path() || !p.has_parent_path())
        return {};
    auto parent = base::text::lossy_utf8(p.parent_path().string());
    // A lone "/" is kept, so trimming never empties a HOME that is the root.
    while (home.size() > 1 && home.ends_with('/'))
        home.remove_suffix(1);
    if (!home.empty() && parent.starts_with(home)
        && (parent.size() == home.size() || parent[home.size()] == '/'))
        return "~" + parent.substr(home.size());
    return parent;
}

bool engine_path(std::string_view path)
{
    return path.starts_with(".velquin/") || path.find("/.velquin/") != std::string_view::npos;
}

}
