#pragma once

// The query filter of the lists a field narrows: the models, the skills.

#include <app/model/text.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace model {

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
