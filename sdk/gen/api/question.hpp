#pragma once

// Question requests that wait for the user, their answers and refusals.

#include <sdk/gen/api/frame.hpp>

namespace velquin::api {

class QuestionApi : public Group {
public:
    using Group::Group;

    Async<bool> reject(std::string_view id) const;
};

}
