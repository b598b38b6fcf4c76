/*
 * Writes a changed file's path and its two counts as one JSON object.
 */
#include <app/model/diff.hpp>

namespace diff {

void json_write(DiffFile const& in, base::json::Value& out)
{
    auto& object = out.emplace_object();
    object.emplace("path", in.path);
    object.emplace("additions", in.additions);
    object.emplace("deletions", in.deletions);
}

}
