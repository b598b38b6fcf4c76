/*
 * Writes the palette's state as one JSON object, with the entries in the order the palette holds
 * them.
 */
#include <app/model/palette.hpp>

namespace palette {

void json_write(Palette const& in, base::json::Value& out)
{
    auto& o = out.emplace_object();
    o.emplace("open", in.open);
    o.emplace("query", in.query);
    auto& items = o["items"].emplace_array();
    for (auto const& item : in.items)
        items.push_back(base::json::Object { { "id", item.id }, { "title", item.title } });
}

}
