#pragma once

// The command palette's state as the view model holds it; the palette feature fills it.

#include <base/json/value.hpp>

#include <string>
#include <vector>

namespace palette {

struct Item {
    std::string id;
    std::string title;
    bool operator==(Item const&) const = default;
};

struct Palette {
    bool open = false;
    std::string query;
    std::vector<Item> items; // the entries the query keeps, in order
    bool operator==(Palette const&) const = default;
};

void json_write(Palette const&, base::json::Value&);

}
