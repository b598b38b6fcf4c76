#pragma once

// Expected texts kept beside the tests: a snapshot written one top-level key per line, so a
// difference names its key, and compared with its stored copy. QVX_WRITE_GOLDEN=1 writes the
// copies anew; read them before committing.

#include <base/json/value.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace test_support {

inline std::string by_lines(base::json::Value const& v)
{
    std::string out = "{\n";
    bool first = true;
    for (auto const& [key, value] : v.as_object()) {
        if (!std::exchange(first, false))
            out += ",\n";
        base::json::write_string_to(out, key);
        out += ":";
        base::json::write_to(out, value);
    }
    return out + "\n}";
}

// The stored copy at `path` (from the source folder), without its trailing blank.
inline std::string golden(std::string const& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

inline void expect_golden(std::string const& text, std::string const& path)
{
    if (std::getenv("QVX_WRITE_GOLDEN")) {
        std::ofstream(path) << text << "\n";
        return;
    }
    EXPECT_EQ(text, golden(path));
}

}
