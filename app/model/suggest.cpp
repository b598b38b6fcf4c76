#include <app/model/suggest.hpp>

namespace suggest {

void json_write(Suggestion const& in, base::json::Value& out)
{
    out = base::json::Object {
        { "kind", in.kind == Kind::file ? "file" : "command" },
        { "value", in.value },
        { "label", in.label },
    };
}

}
