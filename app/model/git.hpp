#pragma once

// The git status of the active project as the view model shows it.

#include <base/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace git {

struct Commit {
    std::string sha;
    std::string message;
    bool operator==(Commit const&) const = default;
};

struct GitState {
    std::string branch;
    bool dirty = false;
    std::uint64_t ahead = 0;
    std::optional<Commit> last_commit;
    bool operator==(GitState const&) const = default;
};

void json_write(GitState const&, base::json::Value&);

}
