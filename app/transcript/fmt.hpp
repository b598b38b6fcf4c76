#pragma once

// Fills each "{}" of a text with the next value: texts as they are, whole numbers in decimal.

#include <app/core/fill.hpp>

#include <string>
#include <string_view>
#include <type_traits>

namespace transcript {

namespace detail {
    template<class T> auto piece(T const& v)
    {
        if constexpr (std::is_integral_v<T>)
            return std::to_string(v);
        else
            return std::string_view(v);
    }
}

template<class... Args> std::string fmt(std::string_view pattern, Args const&... args)
{
    return core::fill(pattern, detail::piece(args)...);
}

}
