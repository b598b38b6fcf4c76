/*
 * Recovers a message list that the SDK could not decode. A good reply passes straight through; for
 * a decode failure, the body kept in the error is parsed again and walked element by element. Only
 * a body that is no JSON or no list still fails, and both messages include the SDK's own reason.
 */
#include <api/message_list.hpp>

#include <base/json/codec.hpp>

#include <string>
#include <utility>

namespace qvx_api {

std::optional<MessageList> message_list(base::json::Value const& value)
{
    namespace types = velquin::types;
    auto const* elements = value.if_array();
    if (!elements)
        return std::nullopt;
    MessageList out;
    out.reserve(elements->size());
    for (auto const& element : *elements) {
        auto const* object = element.if_object();
        auto const* info = object ? object->if_contains("info") : nullptr;
        auto const* parts = object ? object->if_contains("parts") : nullptr;
        // The open unions never refuse a value: what they cannot read they keep whole.
        types::MessageWithParts m { base::json::read<types::Message>(info ? *info : element).value(), {} };
        // Missing parts, or parts that are no list, leave the message with none instead of
        // refusing it.
        if (parts && parts->is_array()) {
            m.parts.reserve(parts->get_array().size());
            for (auto const& p : parts->get_array())
                m.parts.push_back(base::json::read<types::Part>(p).value());
        }
        out.push_back(std::move(m));
    }
    return out;
}

Result<MessageList> read_messages(std::expected<MessageList, velquin::error::Error> result)
{
    if (result)
        return std::move(*result);
    // This points into `result`, which must stay unmoved while the body and the source text are
    // still used below.
    auto const* decode = result.error().get_if<velquin::error::Error::Decode>();
    // Other errors carry no body to read again, so they are only converted.
    if (!decode)
        return std::unexpected(error(std::move(result).error()));
    auto body = base::json::parse(decode->body);
    if (!body)
        return std::unexpected(Error(base::ErrorKind::damaged, {},
            "cannot read the server's reply (" + decode->source.text() + "; " + body.error().text() + ")"));
    auto list = message_list(*body);
    if (!list)
        return std::unexpected(Error(base::ErrorKind::damaged, {},
            "cannot read the server's reply (" + decode->source.text() + "; not a list)"));
    return std::move(*list);
}

}
