/*
 * Moves a tab's page state through its loads and its reader-mode history, and writes states and
 * tab rows as JSON. navigate, go_back and go_forward settle the history first and then go through
 * load(), which empties the page and gives out a new number. loaded() takes a result only under
 * the newest number, so a slow answer cannot replace a later page.
 */
#include <app/browser/state.hpp>
#include <app/model/json_write.hpp>

#include <array>
#include <string_view>

namespace browser {

namespace {

    // Indexed by the value of PageStatus, so the words must stand in the enum's order; the
    // assertion below checks their count, not their order.
    constexpr std::array<std::string_view, 3> status_words { "loading", "loaded", "error" };
    static_assert(status_words.size() == static_cast<std::size_t>(PageStatus::error) + 1);

}

void json_write(BrowserState const& in, base::json::Value& out)
{
    auto& o = out.emplace_object();
    o.emplace("url", in.url);
    o.emplace("title", in.title);
    o.emplace("status", status_words[static_cast<std::size_t>(in.status)]);
    // The key is left out when there is no message, rather than written as null.
    if (in.message)
        o.emplace("message", *in.message);
}

void json_write(TabRow const& in, base::json::Value& out)
{
    auto& o = out.emplace_object();
    o.emplace("id", in.id);
    o.emplace("title", in.title);
    o.emplace("url", in.url);
    o.emplace("active", in.active);
    if (in.viewport)
        o.emplace("viewport", *in.viewport);
}

}

namespace browser {

std::uint64_t BrowserState::load(std::string to)
{
    url = std::move(to);
    title.clear();
    status = PageStatus::loading;
    message.reset();
    blocks.clear();
    return ++seq;
}

// Going from a to b records a in `back` and empties `forward`. Going to the same address again is
// a fresh load that leaves both lists alone.
std::uint64_t BrowserState::navigate(std::string to)
{
    if (!url.empty() && url != to) {
        back.push_back(url);
        forward.clear();
    }
    return load(std::move(to));
}

// The page being left moves to `forward`, so go_forward can undo the step. It calls load() and not
// navigate(), which would clear that list.
std::optional<std::uint64_t> BrowserState::go_back()
{
    if (back.empty())
        return std::nullopt;
    auto to = std::move(back.back());
    back.pop_back();
    forward.push_back(url);
    return load(std::move(to));
}

std::optional<std::uint64_t> BrowserState::go_forward()
{
    if (forward.empty())
        return std::nullopt;
    auto to = std::move(forward.back());
    forward.pop_back();
    back.push_back(url);
    return load(std::move(to));
}

// A failure keeps the address asked for, while a success takes the address the page came with.
// Both count as taken and return true.
bool BrowserState::loaded(std::uint64_t load_seq, base::Expected<Page> result)
{
    if (load_seq != seq)
        return false;
    if (!result) {
        status = PageStatus::error;
        message = result.error().text();
        return true;
    }
    url = std::move(result->url);
    title = std::move(result->title);
    blocks = std::move(result->blocks);
    status = PageStatus::loaded;
    return true;
}

}
