/*
 * Supplies the JSON codecs for the browser section of the configuration: its enums, the two
 * records of per-origin settings and the section that holds them. All keys are optional and there
 * is no extras entry, so unlike an agent's settings an unknown key here is not kept.
 */
#include <sdk/types/config_browser.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// The enums list no spellings here; those belong to the types themselves. The two origin records
// have the same five keys in the same order but are separate types with separate tables, so a key
// meant for both has to be added twice.
BASE_JSON_ENUM(ConfigBrowserConfirm)
BASE_JSON_ENUM(ConfigBrowserApproval)
BASE_JSON_ENUM(ConfigBrowserFallback)
BASE_JSON_ENUM(ConfigBrowserDefaultOriginAccess)
BASE_JSON_ENUM(ConfigBrowserDefaultOriginReview)

BASE_JSON_RECORD(ConfigBrowserDefaultOrigin, "ConfigBrowserDefaultOrigin",
    json::key("access", &ConfigBrowserDefaultOrigin::access, json::optional),
    json::key("downloads", &ConfigBrowserDefaultOrigin::downloads, json::optional),
    json::key("uploads", &ConfigBrowserDefaultOrigin::uploads, json::optional),
    json::key("devtools", &ConfigBrowserDefaultOrigin::devtools, json::optional),
    json::key("review", &ConfigBrowserDefaultOrigin::review, json::optional))

BASE_JSON_RECORD(ConfigBrowserOriginsValue, "ConfigBrowserOriginsValue",
    json::key("access", &ConfigBrowserOriginsValue::access, json::optional),
    json::key("downloads", &ConfigBrowserOriginsValue::downloads, json::optional),
    json::key("uploads", &ConfigBrowserOriginsValue::uploads, json::optional),
    json::key("devtools", &ConfigBrowserOriginsValue::devtools, json::optional),
    json::key("review", &ConfigBrowserOriginsValue::review, json::optional))

BASE_JSON_RECORD(ConfigBrowser, "ConfigBrowser",
    json::key("default_origin", &ConfigBrowser::default_origin, json::optional),
    json::key("origins", &ConfigBrowser::origins, json::optional),
    json::key("confirm", &ConfigBrowser::confirm, json::optional),
    json::key("approval", &ConfigBrowser::approval, json::optional),
    json::key("log", &ConfigBrowser::log, json::optional),
    json::key("fallback", &ConfigBrowser::fallback, json::optional),
    json::key("fallback_path", &ConfigBrowser::fallback_path, json::optional))

}
