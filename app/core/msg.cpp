/*
 * Gives messages their labels and makes sure a browser tool call is answered. The label table is
 * expanded from the same kind list as the variant, so a variant index is also the index of its
 * name.
 */
#include <app/core/msg.hpp>

#include <iterator>
#include <string_view>
#include <utility>

namespace {

#define QVX_MSG_NAME(K) #K,
constexpr std::string_view names[] = { QVX_MSG_KINDS(QVX_MSG_NAME) };
#undef QVX_MSG_NAME
static_assert(std::size(names) == std::variant_size_v<Msg::Kind>);

std::string_view type_or_unknown(std::string_view text)
{
    return text.empty() ? "?" : text;
}

std::string_view string_member(base::json::Value const& v, std::string_view key)
{
    if (auto const* o = v.if_object())
        if (auto const* m = o->if_contains(key))
            if (auto const* s = m->if_string())
                return *s;
    return "?";
}

}

Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

// A Cdp message whose method is "Page.enable" gives "Cdp Page.enable"; without a string method it
// gives "Cdp ?".
std::string label(Msg const& msg)
{
    std::string out(names[msg.kind.index()]);
    if (auto const* e = std::get_if<Msg::Event>(&msg.kind))
        (out += ' ') += type_or_unknown(velquin::types::type_name(e->event));
    else if (auto const* c = std::get_if<Msg::Cdp>(&msg.kind))
        (out += ' ') += string_member(c->message, "method");
    else if (auto const* b = std::get_if<Msg::BrowserTool>(&msg.kind))
        (out += ' ') += b->name;
    return out;
}

namespace browser {

ToolCall& ToolCall::operator=(ToolCall&& o) noexcept
{
    if (this != &o) {
        // The call held until now is answered before its reply end is replaced, or its caller
        // would go on waiting.
        finish(std::unexpected(std::string(dropped)));
        m_reply = std::exchange(o.m_reply, std::nullopt);
    }
    return *this;
}

ToolCall::~ToolCall()
{
    finish(std::unexpected(std::string(dropped)));
}

void ToolCall::finish(ToolResult result)
{
    // The member is emptied before sending, so a later finish or the destructor finds nothing to
    // answer.
    if (m_reply)
        (void)std::exchange(m_reply, std::nullopt)->send(std::move(result));
}

}
