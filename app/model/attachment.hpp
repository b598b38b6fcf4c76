#pragma once

// A file attached to a prompt, and a prompt held while its session starts: what a message between
// threads carries of the composer.

#include <app/model/transcript.hpp>

#include <api/prompt_input.hpp>

#include <string>
#include <vector>

namespace model {

// A file attached to the next prompt; its path is its identity.
struct Attachment {
    FileLook look;
    std::string path;
    qvx_api::FileAttachment file;
};

// The first prompt of a session being created, given back when the start fails.
struct StartPrompt {
    std::string text;
    std::vector<Attachment> attachments;
};

}
