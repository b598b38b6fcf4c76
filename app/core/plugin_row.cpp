/*
 * Formats a plugin row's detail text, treating an empty string like an absent one.
 */
#include <app/core/plugin_row.hpp>

namespace plugins {

std::string PluginRow::meta() const
{
    std::string out;
    if (version && !version->empty())
        out = "v" + *version;
    if (description && !description->empty())
        out += (out.empty() ? "" : " \u00b7 ") + *description;
    return out;
}

}
