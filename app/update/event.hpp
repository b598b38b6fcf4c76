#pragma once

// What the update threads send to the UI thread inside `Msg::Update`.

#include <app/update/feed.hpp>
#include <app/update/install.hpp>

#include <base/error.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

namespace update {

// A check's result, with the generation and the silent flag it was started with.
struct Checked {
    base::Expected<feed::Release> result;
    std::uint64_t generation = 0;
    bool silent = false;
};
// A download's new whole percent.
struct Progress {
    std::uint64_t generation = 0;
    std::uint8_t percent = 0;
};
// A download attempt's end: the prepared update, or the first failure; sent once per attempt.
struct Downloaded {
    std::uint64_t generation = 0;
    base::Expected<install::Prepared> outcome;
};

struct Event : std::variant<Checked, Progress, Downloaded> {
    using variant::variant;
};

}
