/*
 * Writes notices as JSON: a single notice becomes an object, and the notifier becomes an array of
 * its recent notices, oldest first.
 */
#include <app/model/notify.hpp>

namespace notify {

void json_write(Notification const& in, base::json::Value& out)
{
    out = base::json::Object { { "title", in.title }, { "body", in.body }, { "at", in.at } };
}

void json_write(Notifier const& in, base::json::Value& out)
{
    auto& list = out.emplace_array();
    for (auto const& n : in.recent)
        json_write(n, list.emplace_back(nullptr));
}

}
