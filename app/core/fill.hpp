#pragma once

// Fills each "{}" of a text, in order, with the next value: the messages' own patterns
// ("Could not start a session: {}") read as written.

#include <string>
#include <string_view>

namespace core {

namespace detail {
    inline void fill_into(std::string& out, std::string_view pattern)
    {
        out += pattern;
    }
    template<class First, class... Rest>
    void fill_into(std::string& out, std::string_view pattern, First const& first, Rest const&... rest)
    {
        auto at = pattern.find("{}");
        if (at == std::string_view::npos) {
            out += pattern;
            return;
        }
        out += pattern.substr(0, at);
        out += std::string_view(first);
        fill_into(out, pattern.substr(at + 2), rest...);
    }
}

template<class... Args> std::string fill(std::string_view pattern, Args const&... args)
{
    std::string out;
    detail::fill_into(out, pattern, args...);
    return out;
}

}
