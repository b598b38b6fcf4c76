#pragma once

// What the streaming benchmarks share: 100,000 streamed text deltas of one reply, and a view
// model whose active session holds a transcript of a given length ending in that reply.

#include <app/model/viewmodel.hpp>

#include <api/message_list.hpp>

#include <base/json/codec.hpp>
#include <base/json/value.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace bench {

constexpr int delta_count = 100000;
constexpr std::string_view chunk = "word ";

// Each as the SDK reads it off the stream.
inline std::vector<qvx_api::Event> const& deltas()
{
    static auto const events = [] {
        std::vector<qvx_api::Event> out;
        out.reserve(delta_count);
        auto const value = base::json::parse(
            R"({"type":"message.part.updated","properties":{"part":)"
            R"({"id":"prt_reply","messageID":"msg_99999","sessionID":"ses_1","type":"text"},"delta":"word "}})")
                               .value();
        for (int i = 0; i < delta_count; ++i)
            out.push_back(base::json::read<qvx_api::Event>(value).value());
        return out;
    }();
    return events;
}

inline model::ViewModel with_transcript(int messages)
{
    auto vm = model::ViewModel::from_stored({});
    qvx_api::Session s;
    s.id = "ses_1";
    vm.set_sessions({ s });
    vm.switch_session("ses_1");
    base::json::Array list;
    for (int i = 0; i < messages; ++i) {
        auto id = "msg_" + std::to_string(10000 + i);
        list.push_back(base::json::parse(R"({"info":{"id":")" + id + R"(","role":")"
            + (i % 2 ? "assistant" : "user") + R"("},"parts":[{"id":"prt_)" + std::to_string(i)
            + R"(","type":"text","text":"an earlier message"}]})")
                           .value());
    }
    list.push_back(base::json::parse(
        R"({"info":{"id":"msg_99999","role":"assistant"},"parts":[{"id":"prt_reply","type":"text","text":""}]})")
                       .value());
    vm.set_transcript(*qvx_api::message_list(base::json::Value(std::move(list))));
    return vm;
}

}
