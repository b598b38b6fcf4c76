#pragma once

// How typed text becomes a web address: the scheme, the host and local hosts.

#include <base/error.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace browser {

// The text before the first ":" when it is a scheme name, case as typed.
std::optional<std::string_view> scheme(std::string_view);
// What follows the first "://" (or all of it), up to the first "/", "?" or "#".
std::string_view host_of(std::string_view url);
// "localhost", a name ending in ".localhost", or four dotted numbers of at most 255.
bool is_local(std::string_view);

// Removes "." and ".." segments from a path that begins with "/" (RFC 3986, 5.2.4); the query
// after the first "?" stays as it is.
std::string remove_dots(std::string_view path);

// Trimmed http and https addresses stay as typed; a host becomes an address; other
// text becomes a web search. Refusals (their text): "open_browser needs a url" and "only http
// and https pages can be shown, not {scheme}:".
base::Expected<std::string> normalize_url(std::string_view);

}
