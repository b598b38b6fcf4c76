// The query filter of the model list.

#include <app/model/filters.hpp>
#include <app/model/viewmodel.hpp>

namespace model {

std::vector<ModelInfo const*> ViewModel::visible_models(std::string_view query) const
{
    return filtered(m_settings.models, query, &ModelInfo::name, &ModelInfo::provider, &ModelInfo::id);
}

}
