#pragma once

// What the agent does in a session: its todo items and the files it has changed.

#include <api/json.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <string>

namespace qvx_api {

// "status" and "priority" are free text, stored as sent.
struct Todo {
    std::string id;
    std::string content;
    std::string status;
    std::string priority;
    bool operator==(Todo const&) const = default;
};
BASE_JSON_DECLARE(Todo);

struct FileDiff {
    std::string file;
    std::string before;
    std::string after;
    Count additions; // lines
    Count deletions;
    bool operator==(FileDiff const&) const = default;
};
BASE_JSON_DECLARE(FileDiff);

}
