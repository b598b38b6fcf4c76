#pragma once

// The tests' one reading of a JSON fixture: a typo in a fixture stops the test binary, naming the
// text, instead of passing a null on to the code under test.

#include <base/json/value.hpp>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace test_support {

inline base::json::Value json(std::string_view text)
{
    auto v = base::json::parse(text);
    if (!v) {
        std::fprintf(stderr, "bad JSON fixture: %.*s\n", static_cast<int>(text.size()), text.data());
        std::abort();
    }
    return *v;
}

}
