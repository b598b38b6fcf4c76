#pragma once

// A change the model refuses, told in its own words: the error names no step, so its text is the
// refusal as it is shown.

#include <base/error.hpp>

#include <expected>
#include <string>

namespace model {

inline std::unexpected<base::Error> refuse(std::string text, base::ErrorKind kind = base::ErrorKind::other)
{
    return std::unexpected(base::Error(kind, {}, std::move(text)));
}

}
