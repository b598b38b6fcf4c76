/*
 * Carries automation requests from connection threads to the UI thread. Calls that need the UI
 * thread put a reply sender into a message and return without waiting for the answer, while
 * with_snapshot and elements read shared state directly on the caller's thread. The reply, if one
 * comes, arrives on the channel whose sending end went with the message.
 */
#include <app/automation/link.hpp>

#include <app/core/command.hpp>
#include <app/core/msg.hpp>

namespace automation {

namespace {

    class MessageLink final : public UiLink {
    public:
        MessageLink(MsgTx tx, SharedSnapshot snapshot, SharedElements elements)
            : m_tx(std::move(tx))
            , m_snapshot(std::move(snapshot))
            , m_elements(std::move(elements))
        {
        }

        bool ask_snapshot(base::Sender<std::monostate> done) override
        {
            return m_tx.send(Msg::Snapshot { std::move(done) });
        }
        bool run_action(std::string const& name, base::json::Value const& args,
            base::Sender<base::json::Value> reply) override
        {
            // Parsed here, off the UI thread; a bad name or argument is itself a command.
            return m_tx.send(Msg::Automation { std::move(reply), model::Command::parse(name, args) });
        }
        void with_snapshot(std::function<void(base::json::Value const&)> const& look) override
        {
            // The lock is held for the whole of `look`, so the callback sees one consistent value
            // and should stay short: whoever else takes this mutex waits for it.
            std::lock_guard lock(m_snapshot->mutex);
            look(m_snapshot->value);
        }
        std::vector<a11y::ElementInfo> elements() override { return m_elements->copy(); }
        bool all_elements(base::Sender<base::json::Value> reply) override
        {
            // False here makes the request fail at once with "app is closing" instead of waiting
            // for an answer.
            return m_tx.send(Msg::Elements { std::move(reply) });
        }
        bool window(base::Sender<base::json::Value> reply) override
        {
            return m_tx.send(Msg::Window { std::move(reply) });
        }
        bool browser_tool(
            std::string const& name, base::json::Value const& args, browser::ToolReply reply) override
        {
            return m_tx.send(Msg::BrowserTool { name, args, browser::ToolCall(std::move(reply)) });
        }

    private:
        MsgTx m_tx;
        SharedSnapshot m_snapshot;
        SharedElements m_elements;
    };

}

std::shared_ptr<UiLink> link(MsgTx tx, SharedSnapshot snapshot, SharedElements elements)
{
    return std::make_shared<MessageLink>(std::move(tx), std::move(snapshot), std::move(elements));
}

}
