/*
 * Reads model references from JSON or from "provider/model" text, and turns a prompt's tool
 * switches into a JSON object.
 */
#include <api/prompt_input.hpp>
#include <api/record.hpp>

namespace qvx_api {

QVX_API_RECORD(ModelRef, "qvx_api::ModelRef",
    base::json::key("providerID", &ModelRef::provider_id, base::json::required),
    base::json::key("modelID", &ModelRef::model_id, base::json::required))

std::optional<ModelRef> ModelRef::parse(std::string_view text)
{
    auto slash = text.find('/');
    // "/m" has its slash at 0 and "p/" at 1 with size 2, so both are refused; "p/a/b" gives p and
    // a/b.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size())
        return std::nullopt;
    return ModelRef { std::string(text.substr(0, slash)), std::string(text.substr(slash + 1)) };
}

std::optional<base::json::Object> tools_object(PromptExtras const& extras)
{
    if (extras.tools.empty())
        return std::nullopt;
    base::json::Object tools;
    for (auto const& [name, enabled] : extras.tools)
        tools[name] = enabled;
    return tools;
}

}
