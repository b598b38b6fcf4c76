#pragma once

// The configuration's "hooks": per key, items of a matcher and hooks. A hook takes the
// form its "type" names; one that fits no form is kept as the JSON it was, so a hook's
// shape never fails a configuration.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velquin::types {

// Also the form of a hook without a string "type"; it keeps the "type" it was given.
struct ConfigHooksValueItemHookCommand {
    std::optional<std::string> type;
    std::string command;
    std::optional<double> timeout;
};
BASE_JSON_DECLARE(ConfigHooksValueItemHookCommand);

struct ConfigHooksValueItemHookPrompt {
    std::optional<std::string> prompt;
    std::optional<std::string> model;
    std::optional<double> timeout;
};
BASE_JSON_DECLARE(ConfigHooksValueItemHookPrompt);

struct ConfigHooksValueItemHookAgent {
    std::optional<std::string> prompt;
    std::optional<std::string> agent;
    std::optional<std::string> model;
    std::optional<double> max_turns;
    std::optional<double> timeout;
};
BASE_JSON_DECLARE(ConfigHooksValueItemHookAgent);

struct ConfigHooksValueItemHookHttpMethodTraits {
    enum class Known { post, put };
    static constexpr std::string_view name = "ConfigHooksValueItemHookHttpMethod";
    static constexpr std::array<std::string_view, 2> spellings { "POST", "PUT" };
};
using ConfigHooksValueItemHookHttpMethod = base::json::OpenEnum<ConfigHooksValueItemHookHttpMethodTraits>;

struct ConfigHooksValueItemHookHttp {
    std::string url;
    std::optional<ConfigHooksValueItemHookHttpMethod> method;
    std::optional<base::json::OrderedMap<std::string>> headers;
    std::optional<double> timeout;
};
BASE_JSON_DECLARE(ConfigHooksValueItemHookHttp);

// The last form is the raw one: any JSON value, written back as it was read.
struct ConfigHooksValueItemHook
    : std::variant<ConfigHooksValueItemHookCommand, ConfigHooksValueItemHookPrompt,
          ConfigHooksValueItemHookAgent, ConfigHooksValueItemHookHttp, base::json::Value> {
    using variant::variant;
};
BASE_JSON_DECLARE(ConfigHooksValueItemHook);

struct ConfigHooksValueItem {
    std::optional<std::string> matcher;
    std::vector<ConfigHooksValueItemHook> hooks;
};
BASE_JSON_DECLARE(ConfigHooksValueItem);

}
