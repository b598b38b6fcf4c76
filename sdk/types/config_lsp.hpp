#pragma once

// The "lsp" and "formatter" sections: a switch, or a table of named servers or
// formatters.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velquin::types {

// A full language server definition.
struct ConfigLspObjectValueObject2 {
    std::vector<std::string> command;
    std::optional<std::vector<std::string>> extensions;
    std::optional<bool> disabled;
    std::optional<base::json::OrderedMap<std::string>> env;
    std::optional<base::json::OrderedMap<base::json::Value>> initialization;
};
BASE_JSON_DECLARE(ConfigLspObjectValueObject2);

// An entry that only switches a server off or on.
struct ConfigLspObjectValueObject {
    bool disabled = false;
};
BASE_JSON_DECLARE(ConfigLspObjectValueObject);

struct ConfigLspObjectValue : std::variant<ConfigLspObjectValueObject2, ConfigLspObjectValueObject> {
    using variant::variant;
};
BASE_JSON_DECLARE(ConfigLspObjectValue);

struct ConfigLsp : std::variant<bool, base::json::OrderedMap<ConfigLspObjectValue>> {
    using variant::variant;
};
BASE_JSON_DECLARE(ConfigLsp);

struct ConfigFormatterObjectValue {
    std::optional<bool> disabled;
    std::optional<std::vector<std::string>> command;
    std::optional<base::json::OrderedMap<std::string>> environment;
    std::optional<std::vector<std::string>> extensions;
};
BASE_JSON_DECLARE(ConfigFormatterObjectValue);

struct ConfigFormatter : std::variant<bool, base::json::OrderedMap<ConfigFormatterObjectValue>> {
    using variant::variant;
};
BASE_JSON_DECLARE(ConfigFormatter);

}
