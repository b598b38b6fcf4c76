#pragma once

// Question requests that wait for the user, their answers and refusals.

#include <sdk/gen/api/frame.hpp>

#include <sdk/types/question.hpp>

namespace velquin::api {

class QuestionApi : public Group {
public:
    using Group::Group;

    Async<bool> reject(std::string_view id) const;
    Async<List<types::QuestionRequest>> list() const;
    Async<bool> reply(std::string_view id, types::QuestionReplyBody const& body) const;
};

}
