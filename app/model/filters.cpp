// The query filter of the model and skill lists.

#include <app/model/text.hpp>
#include <app/model/viewmodel.hpp>

namespace model {

namespace {

    // Keeps the rows of which one field holds the trimmed, lower-cased query.
    template<class Row, class... Fields>
    std::vector<Row const*> filtered(std::vector<Row> const& rows, std::string_view query, Fields... fields)
    {
        auto q = lower(trim(query));
        std::vector<Row const*> out;
        for (auto const& row : rows)
            if (q.empty() || ((lower(row.*fields).find(q) != std::string::npos) || ...))
                out.push_back(&row);
        return out;
    }

}

std::vector<ModelInfo const*> ViewModel::visible_models(std::string_view query) const
{
    return filtered(settings.models, query, &ModelInfo::name, &ModelInfo::provider, &ModelInfo::id);
}

std::vector<plugins::Skill const*> ViewModel::visible_skills(std::string_view query) const
{
    return filtered(skills, query, &plugins::Skill::name, &plugins::Skill::description);
}

}
