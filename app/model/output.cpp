/*
 * Turns a tool's raw text into what is shown. Escapes go first, so a wrapper tag interrupted by
 * one is still found; trimming comes last, so white space left before a removed block goes too.
 */
#include <app/model/output.hpp>

#include <app/model/text.hpp>

namespace model {

namespace {

    std::string without_escapes(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] != '\x1b') {
                out += text[i++];
                continue;
            }
            if (i + 1 < text.size() && text[i + 1] == '[') {
                std::size_t j = i + 2;
                // A byte from '@' to '~' ends the sequence: in ESC "[31mred" that is the 'm', and
                // "red" stays. Without one, the rest of the text is dropped.
                while (j < text.size() && !(text[j] >= '@' && text[j] <= '~'))
                    ++j;
                i = j < text.size() ? j + 1 : j;
                continue;
            }
            ++i; // a lone ESC; what follows stays
        }
        return out;
    }

    void remove_blocks(std::string& text, std::string_view tag)
    {
        std::string const open = "<" + std::string(tag) + ">";
        std::string const close = "</" + std::string(tag) + ">";
        for (auto at = text.find(open); at != std::string::npos; at = text.find(open)) {
            auto end = text.find(close, at);
            // A block that is not closed takes everything after its opening tag with it.
            text.erase(at, end == std::string::npos ? std::string::npos : end + close.size() - at);
        }
    }

}

std::string clean_output(std::string_view text)
{
    auto out = without_escapes(text);
    for (auto tag : { "bash_metadata", "system-reminder", "task_metadata" })
        remove_blocks(out, tag);
    out.resize(model::trim_end(out).size());
    return out;
}

}
