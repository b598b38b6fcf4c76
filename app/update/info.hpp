#pragma once

// What the self-update shows the user: the state of the check, the download and the install,
// which the update room keeps and its banner and dialog draw.

#include <base/error.hpp>
#include <base/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace update {

enum class Status : std::uint8_t {
    idle,
    checking,
    up_to_date,
    available,
    downloading,
    ready,
    installing,
    error
};

struct UpdateInfo {
    Status status = Status::idle;
    std::optional<std::string> version;
    std::string current = "0.1.3"; // the running version
    std::optional<std::string> notes;
    std::optional<std::string> url;
    std::optional<base::Error> error; // its text is what the banner, the dialog and the snapshot show
    std::optional<std::uint64_t> progress; // percent
    bool installable = false;
    std::optional<std::string> manual;
    bool dismissed = false;
};

void json_write(UpdateInfo const&, base::json::Value&);

}
