/*
 * Converts between the memory panel's data and JSON in both directions: the panel's state is
 * written out as an object, and a search reply is read into hits. Writing keeps every key present,
 * with null for what is unset. Reading is lenient and skips unusable elements instead of failing
 * the whole reply.
 */
#include <app/memory/state.hpp>
#include <app/model/text.hpp>

namespace memory_view {

void json_write(MemoryDialog const& in, base::json::Value& out)
{
    auto& o = out.emplace_object();
    o.emplace("open", in.open);
    o.emplace("query", in.query);
    o.emplace("searched", in.searched);
    o.emplace("loading", in.loading);
    auto& hits = o["hits"].emplace_array();
    for (auto const& hit : in.hits) {
        base::json::Object h { { "text", hit.text } };
        h["occurredAt"] = hit.occurred_at ? base::json::Value(*hit.occurred_at) : base::json::Value(nullptr);
        hits.push_back(std::move(h));
    }
    o["error"] = in.error ? base::json::Value(*in.error) : base::json::Value(nullptr);
    // The index counts within the list that kind names, hits or rules, so it means nothing without
    // it.
    if (in.selected)
        o["selected"] = base::json::Object {
            { "kind", in.selected->kind == SelectedKind::hit ? "hit" : "rule" },
            { "index", in.selected->index },
        };
    else
        o["selected"] = nullptr;
    if (in.forget) {
        // Null means no preview has arrived yet, while an empty array means the dry run answered
        // and listed nothing.
        base::json::Value preview = nullptr;
        if (in.forget->preview) {
            auto& list = preview.emplace_array();
            for (auto const& line : *in.forget->preview)
                list.emplace_back(line);
        }
        o["forget"] = base::json::Object { { "text", in.forget->text }, { "preview", std::move(preview) },
            { "busy", in.forget->busy } };
    } else {
        o["forget"] = nullptr;
    }
}

std::vector<Hit> hits_from_json(base::json::Value const& reply)
{
    std::vector<Hit> hits;
    if (!reply.is_array())
        return hits;
    for (auto const& element : reply.get_array()) {
        auto const* object = element.if_object();
        if (!object)
            continue;
        auto const* text = object->if_contains("text");
        if (!text || !text->is_string())
            continue;
        // Text of blanks alone is dropped, so a reply of " tea ", "  " and 7 as texts yields the
        // single hit "tea".
        auto trimmed = model::trim(std::string_view(text->get_string()));
        if (trimmed.empty())
            continue;
        Hit hit { std::string(trimmed), std::nullopt };
        // A missing or non-string time does not cost the hit; it is kept without one.
        if (auto const* at = object->if_contains("occurredAt"); at && at->is_string())
            hit.occurred_at = std::string(at->get_string());
        hits.push_back(std::move(hit));
    }
    return hits;
}

}
