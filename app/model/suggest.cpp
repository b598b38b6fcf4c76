/*
 * Writes a completion as JSON and splits a composer text into a command's name and its arguments.
 */
#include <app/model/suggest.hpp>
#include <app/model/text.hpp>

namespace suggest {

void json_write(Suggestion const& in, base::json::Value& out)
{
    out = base::json::Object {
        { "kind", in.kind == Kind::file ? "file" : "command" },
        { "value", in.value },
        { "label", in.label },
    };
}

std::optional<SplitCommand> split_command(std::string_view text)
{
    auto trimmed = model::trim(text);
    if (!trimmed.starts_with('/') || trimmed.size() == 1)
        return std::nullopt;
    auto after = trimmed.substr(1);
    for (std::size_t i = 0; i < after.size();) {
        int len = base::text::sequence_at(after, i);
        // Only a positive length is decoded; a negative one still tells how many bytes to step
        // over, and these stay in the name.
        auto n = static_cast<std::size_t>(len < 0 ? -len : len);
        if (len > 0 && model::is_white_space(base::text::decode_at(after, i, len))) {
            // "/ review" ends here: no name follows the slash.
            if (i == 0)
                return std::nullopt;
            return SplitCommand { after.substr(0, i), model::trim(after.substr(i + n)) };
        }
        i += n;
    }
    return SplitCommand { after, {} };
}

}
