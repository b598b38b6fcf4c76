/*
 * Converts server statuses and plugin records between JSON and typed values, reading from streamed
 * text as well as from a parsed value tree. Both status readers look the word up in one table
 * whose positions match the variant's alternatives, then fill in an error text only if the chosen
 * alternative has a place for it. The writer goes through the same table by variant index. Plugins
 * have no reader of their own here: a list of keys describes the record.
 */
#include <api/mcp.hpp>
#include <api/record.hpp>

#include <base/json/unions.hpp>

#include <array>

namespace qvx_api {

namespace {

    constexpr std::string_view status_key = "status";
    constexpr std::string_view error_key = "error";
    constexpr char const* expected_status = "internally tagged enum McpStatus";

    // The status words; Other, last, has none.
    constexpr auto words = base::json::tags<McpStatus>(status_key,
        base::json::tag<mcp::Connected>("connected"), base::json::tag<mcp::Disabled>("disabled"),
        base::json::tag<mcp::Failed>("failed"), base::json::tag<mcp::NeedsAuth>("needs_auth"),
        base::json::tag<mcp::NeedsApproval>("needs_approval"),
        base::json::tag<mcp::NeedsClientRegistration>("needs_client_registration"),
        base::json::tag<mcp::Pending>("pending"))
                               .tags;

    // Turns a runtime index into an alternative, which needs a compile-time one: the fold tries I
    // = 0, 1, 2 and so on, and stops at the match because the assignment is followed by true.
    // Index 2 gives Failed with an empty error; an index past the table leaves Other. This holds
    // only while the words stand in the order of the variant's alternatives.
    template<std::size_t... I> McpStatus status_at(std::size_t index, std::index_sequence<I...>)
    {
        McpStatus status = mcp::Other {};
        (void)((I == index ? (status = std::variant_alternative_t<I, McpStatus::variant> {}, true) : false)
            || ...);
        return status;
    }

    // The match is exact, case included: "failed" is found at 2, while "Failed" or an empty word
    // runs off the table and gives Other.
    McpStatus from_word(std::string_view word)
    {
        for (std::size_t i = 0; i < words.size(); ++i)
            if (words[i] == word)
                return status_at(i, std::make_index_sequence<words.size()> {});
        return mcp::Other {};
    }

    // The error text of the two statuses that carry one.
    template<class S> auto* error_of(S& status)
    {
        using Text = std::conditional_t<std::is_const_v<S>, std::string const, std::string>;
        // The pointer reaches into the status itself, so it holds only until another status is
        // assigned; the readers ask for it after setting the word.
        if (auto* failed = std::get_if<mcp::Failed>(&status))
            return &failed->error;
        if (auto* registration = std::get_if<mcp::NeedsClientRegistration>(&status))
            return &registration->error;
        return static_cast<Text*>(nullptr);
    }

}

namespace {

    // Never sent by the engine: the status word first, then the error text.
    bool read_status_array(base::json::TextReader& r, McpStatus& out)
    {
        return base::json::read_container(r, base::json::Bracket::array, [&] {
            bool first = true;
            // 1 means another element and 0 the closing bracket; anything else is a failure,
            // passed on without a new message.
            int more = r.next_element(first);
            if (more != 1)
                return more == 0 ? r.fail_unplaced(base::json::missing_field(status_key)) : false;
            if (r.peek_ws() != '"')
                return r.invalid_type("variant identifier");
            std::string word;
            if (!r.read_string(word))
                return false;
            out = from_word(word);
            std::string* error = error_of(out);
            while ((more = r.next_element(first)) == 1) {
                if (error) {
                    if (!base::json::json_read(r, *error))
                        return false;
                    // Only the second element is the error, so later ones go to skip_value:
                    // ["failed","why",1] keeps "why" and passes over 1.
                    error = nullptr;
                } else if (!r.skip_value()) {
                    return false;
                }
            }
            return more == 0;
        });
    }

    // The status word and the error's place, read once the status is known (the error may come first).
    bool read_status_object(
        base::json::TextReader& r, McpStatus& out, std::optional<base::json::Span>& error_span)
    {
        bool error_twice = false;
        bool seen_status = false;
        return base::json::read_container(r, base::json::Bracket::object, [&] {
            bool first = true;
            std::string_view key;
            std::string scratch;
            int more;
            while ((more = r.next_key(first, key, scratch)) == 1) {
                if (key == status_key) {
                    // A repeated status fails at once, before its colon is read, so the position
                    // told is the end of the second key.
                    if (seen_status)
                        return r.fail_unplaced(base::json::duplicate_field(status_key));
                    seen_status = true;
                    if (!r.colon())
                        return false;
                    if (r.peek_ws() != '"')
                        return r.invalid_type("variant identifier");
                    std::string word;
                    if (!r.read_string(word))
                        return false;
                    out = from_word(word);
                } else if (key == error_key) {
                    // Tested before the span is replaced, so it is true from the second error on.
                    // Whether that matters is decided only at the object's end, when the status is
                    // sure to be known.
                    error_twice = error_span.has_value();
                    base::json::Span span;
                    if (!r.colon() || !r.capture(span))
                        return false;
                    error_span = span;
                } else if (!r.colon() || !r.skip_value()) {
                    return false;
                }
            }
            if (more != 0)
                return false;
            if (!seen_status)
                return r.fail_unplaced(base::json::missing_field(status_key));
            // Two errors are refused for "failed" but tolerated for "pending", where the key means
            // no more than an unknown one.
            if (error_of(out) && error_twice)
                return r.fail_unplaced(base::json::duplicate_field(error_key));
            return true;
        });
    }

} // namespace

// The first character past white space picks the shape. When this returns false, `out` may already
// hold the new status, so callers must go by the result.
bool json_read(base::json::TextReader& r, McpStatus& out)
{
    int c = r.peek_ws();
    if (c == '[')
        return read_status_array(r, out);
    if (c != '{')
        return r.invalid_type(expected_status);
    std::optional<base::json::Span> error_span;
    if (!read_status_object(r, out, error_span))
        return false;
    std::string* error = error_of(out);
    if (error && error_span) {
        // Read once the status is known, since the error may come first; a failure is
        // told at the object's end.
        base::json::TextReader sub = r.sub(*error_span);
        if (!base::json::json_read(sub, *error))
            return r.fail_here(sub.take_error().message);
    }
    return true;
}

// Reads the same two shapes from a parsed tree. Keys are looked up by name, so their order does
// not matter, no span is needed and a repeated key goes unnoticed.
bool json_read(base::json::ValueReader& r, base::json::Value const& v, McpStatus& out)
{
    if (auto const* array = v.if_array()) {
        if (array->empty())
            return r.fail(base::json::missing_field(status_key));
        if (!(*array)[0].is_string())
            return r.fail(base::json::invalid_type(base::json::describe((*array)[0]), "variant identifier"));
        out = from_word(std::string_view((*array)[0].get_string()));
        if (std::string* error = error_of(out); error && array->size() > 1)
            return base::json::json_read(r, (*array)[1], *error);
        return true;
    }
    auto const* object = v.if_object();
    if (!object)
        return r.fail(base::json::invalid_type(base::json::describe(v), expected_status));
    auto const* status = object->if_contains(status_key);
    if (!status)
        return r.fail(base::json::missing_field(status_key));
    if (!status->is_string())
        return r.fail(base::json::invalid_type(base::json::describe(*status), "variant identifier"));
    out = from_word(std::string_view(status->get_string()));
    if (std::string* error = error_of(out))
        if (auto const* text = object->if_contains(error_key))
            return base::json::json_read(r, *text, *error);
    return true;
}

// Never sent to the engine; written for tools and tests, Other with an empty word.
void json_write(McpStatus const& in, base::json::Value& out)
{
    auto& object = out.emplace_object();
    // Other has index 7, just past the seven words, so it gets the empty word, which reads back as
    // Other.
    object.emplace(status_key, in.index() < words.size() ? words[in.index()] : std::string_view());
    if (std::string const* error = error_of(in))
        object.emplace(error_key, *error);
}

BASE_JSON_REGISTER(McpStatus, "qvx_api::McpStatus")
BASE_JSON_REGISTER(McpStatusMap, "qvx_api::McpStatusMap")

using base::json::defaulted;
using base::json::key;
using base::json::optional;
using base::json::required;

// The order of the keys matters, since a record may also come as an array filled by position:
// ["p"] sets the name. A missing required key fails. A defaulted one keeps the member's initial
// value when missing but refuses null, while an optional one takes null as absent.
QVX_API_RECORD(InstalledPlugin, "qvx_api::InstalledPlugin", key("name", &InstalledPlugin::name, required),
    key("version", &InstalledPlugin::version, optional),
    key("description", &InstalledPlugin::description, optional),
    key("author", &InstalledPlugin::author, optional), key("root", &InstalledPlugin::root, defaulted),
    key("enabled", &InstalledPlugin::enabled, defaulted), key("source", &InstalledPlugin::source, optional),
    key("components", &InstalledPlugin::components, defaulted))
QVX_API_LIST(InstalledPlugin, "qvx_api::InstalledPlugin")

}
