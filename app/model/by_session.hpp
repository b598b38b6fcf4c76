#pragma once

// The view model's maps and sets keyed by session id.

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace model {

template<class T> using BySession = std::unordered_map<std::string, T>;
using SessionSet = std::unordered_set<std::string>;

}
