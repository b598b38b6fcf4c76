/*
 * Holds the "browser" section as plain data whose fields are all optional, so an absent setting
 * stays distinct from one set to a default. Each mode is an OpenEnum built from a traits struct
 * that gives the known values, their JSON spellings and the type name that errors quote.
 * ConfigBrowser joins the modes with the default origin rules and a map of rules by origin.
 * Nothing here merges the two sets of rules; a reader of the data has to do that.
 */
#pragma once

// The "browser" section: the built-in browser's rules for web origins, its
// confirmation, approval and fallback modes.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <optional>
#include <string>

namespace velquin::types {

// Known and spellings list the same values in the same order, so add or move an entry in both and
// adjust the array size. The same holds for the other traits structs below.
struct ConfigBrowserConfirmTraits {
    enum class Known { handoff, action, preapproved, none };
    static constexpr std::string_view name = "ConfigBrowserConfirm";
    static constexpr std::array<std::string_view, 4> spellings { "handoff", "action", "preapproved", "none" };
};
using ConfigBrowserConfirm = base::json::OpenEnum<ConfigBrowserConfirmTraits>;

struct ConfigBrowserApprovalTraits {
    enum class Known { turn, session, always };
    static constexpr std::string_view name = "ConfigBrowserApproval";
    static constexpr std::array<std::string_view, 3> spellings { "turn", "session", "always" };
};
using ConfigBrowserApproval = base::json::OpenEnum<ConfigBrowserApprovalTraits>;

struct ConfigBrowserFallbackTraits {
    enum class Known { ask, headless, never };
    static constexpr std::string_view name = "ConfigBrowserFallback";
    static constexpr std::array<std::string_view, 3> spellings { "ask", "headless", "never" };
};
using ConfigBrowserFallback = base::json::OpenEnum<ConfigBrowserFallbackTraits>;

struct ConfigBrowserDefaultOriginAccessTraits {
    enum class Known { allow, ask, deny };
    static constexpr std::string_view name = "ConfigBrowserDefaultOriginAccess";
    static constexpr std::array<std::string_view, 3> spellings { "allow", "ask", "deny" };
};
using ConfigBrowserDefaultOriginAccess = base::json::OpenEnum<ConfigBrowserDefaultOriginAccessTraits>;

struct ConfigBrowserDefaultOriginReviewTraits {
    // The enumerator has an underscore because auto is a C++ keyword; the JSON spelling stays
    // "auto".
    enum class Known { auto_, always, never };
    static constexpr std::string_view name = "ConfigBrowserDefaultOriginReview";
    static constexpr std::array<std::string_view, 3> spellings { "auto", "always", "never" };
};
using ConfigBrowserDefaultOriginReview = base::json::OpenEnum<ConfigBrowserDefaultOriginReviewTraits>;

// The default rules for web origins. The rules of one named origin have the same
// fields under another name, which their type errors tell.
struct ConfigBrowserDefaultOrigin {
    std::optional<ConfigBrowserDefaultOriginAccess> access;
    std::optional<ConfigBrowserDefaultOriginAccess> downloads;
    std::optional<ConfigBrowserDefaultOriginAccess> uploads;
    std::optional<ConfigBrowserDefaultOriginAccess> devtools;
    std::optional<ConfigBrowserDefaultOriginReview> review;
};
BASE_JSON_DECLARE(ConfigBrowserDefaultOrigin);

// Kept apart from ConfigBrowserDefaultOrigin so that a string in place of the record is reported
// as "expected struct ConfigBrowserOriginsValue". A field added to one struct is normally needed
// in the other.
struct ConfigBrowserOriginsValue {
    std::optional<ConfigBrowserDefaultOriginAccess> access;
    std::optional<ConfigBrowserDefaultOriginAccess> downloads;
    std::optional<ConfigBrowserDefaultOriginAccess> uploads;
    std::optional<ConfigBrowserDefaultOriginAccess> devtools;
    std::optional<ConfigBrowserDefaultOriginReview> review;
};
BASE_JSON_DECLARE(ConfigBrowserOriginsValue);

struct ConfigBrowser {
    std::optional<ConfigBrowserDefaultOrigin> default_origin;
    std::optional<base::json::OrderedMap<ConfigBrowserOriginsValue>> origins;
    std::optional<ConfigBrowserConfirm> confirm;
    std::optional<ConfigBrowserApproval> approval;
    std::optional<bool> log;
    std::optional<ConfigBrowserFallback> fallback;
    std::optional<std::string> fallback_path;
};
BASE_JSON_DECLARE(ConfigBrowser);

}
