/*
 * Writes an UpdateInfo as a JSON object, using the Status value as the index of its word.
 */
#include <app/model/json_write.hpp>
#include <app/update/info.hpp>

#include <array>
#include <string_view>

namespace update {

namespace {

    constexpr std::array<std::string_view, 8> status_words {
        "idle",
        "checking",
        "up_to_date",
        "available",
        "downloading",
        "ready",
        "installing",
        "error",
    };
    // Ties the table's size to the last enumerator, so a Status inserted before error stops the
    // build until the table grows. The order isn't checked: the words must follow the enum's.
    static_assert(status_words.size() == static_cast<std::size_t>(Status::error) + 1);

}

void json_write(UpdateInfo const& in, base::json::Value& out)
{
    using model::opt;
    auto& o = out.emplace_object();
    o.emplace("status", status_words[static_cast<std::size_t>(in.status)]);
    o["version"] = opt(in.version);
    o.emplace("current", in.current);
    o["notes"] = opt(in.notes);
    o["url"] = opt(in.url);
    o["error"] = in.error ? base::json::Value(in.error->text()) : base::json::Value(nullptr);
    o["progress"] = opt(in.progress);
    o.emplace("installable", in.installable);
    o["manual"] = opt(in.manual);
    o.emplace("dismissed", in.dismissed);
}

}
