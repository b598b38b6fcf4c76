/*
 * Writes the browser's page state and its tab rows as JSON objects.
 */
#include <app/model/browser.hpp>
#include <app/model/json_write.hpp>

#include <array>
#include <string_view>

namespace browser {

namespace {

    // Indexed by the value of PageStatus, so the words must stand in the enum's order. The
    // assertion checks the count alone and relies on error being the last value.
    constexpr std::array<std::string_view, 3> status_words { "loading", "loaded", "error" };
    static_assert(status_words.size() == static_cast<std::size_t>(PageStatus::error) + 1);

}

void json_write(BrowserState const& in, base::json::Value& out)
{
    auto& o = out.emplace_object();
    o.emplace("url", in.url);
    o.emplace("title", in.title);
    o.emplace("status", status_words[static_cast<std::size_t>(in.status)]);
    o["message"] = model::opt(in.message);
}

void json_write(TabRow const& in, base::json::Value& out)
{
    auto& o = out.emplace_object();
    o.emplace("id", in.id);
    o.emplace("title", in.title);
    o.emplace("url", in.url);
    o.emplace("active", in.active);
    o["viewport"] = model::opt(in.viewport);
}

}
