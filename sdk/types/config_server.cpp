/*
 * Binds the small configuration sections to their JSON keys and supplies the support for their
 * enums and untagged unions. No section keeps unknown keys, so they are lost on a round trip.
 */
#include <sdk/types/config_server.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// Row order matters twice: it is the order of writing and that of the array form, in which
// [1,"h",true,["*"]] fills port, hostname, mdns and cors.
BASE_JSON_RECORD(ServerConfig, "ServerConfig", json::key("port", &ServerConfig::port, json::optional),
    json::key("hostname", &ServerConfig::hostname, json::optional),
    json::key("mdns", &ServerConfig::mdns, json::optional),
    json::key("cors", &ServerConfig::cors, json::optional))

BASE_JSON_RECORD(ConfigWorktree, "ConfigWorktree",
    json::key("sparsePaths", &ConfigWorktree::sparse_paths, json::optional),
    json::key("symlinkDirectories", &ConfigWorktree::symlink_directories, json::optional))

BASE_JSON_RECORD(ConfigWatcher, "ConfigWatcher", json::key("ignore", &ConfigWatcher::ignore, json::optional))

BASE_JSON_ENUM(ConfigCacheTtl)

BASE_JSON_RECORD(ConfigCache, "ConfigCache", json::key("ttl", &ConfigCache::ttl, json::optional))

BASE_JSON_ENUM(ConfigShare)
BASE_JSON_ENUM(ConfigSandboxBackend)
BASE_JSON_UNTAGGED(ConfigAutoupdate, "ConfigAutoupdate")
BASE_JSON_UNTAGGED(ConfigToolSearch, "ConfigToolSearch")

BASE_JSON_RECORD(
    ConfigEnterprise, "ConfigEnterprise", json::key("url", &ConfigEnterprise::url, json::optional))

}
