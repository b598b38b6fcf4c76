/*
 * Answers each command with an error value and changes no state: a refused parse gives its own
 * message, other commands are named in the text.
 */
#include <app/commands/execute.hpp>

#include <app/core/reply.hpp>

#include <app/core/fill.hpp>

namespace commands {

namespace {

template<class... F>
struct Overload : F... {
    using F::operator()...;
};

}

base::json::Value execute(Root&, model::Command command, ui::Window&, ui::Context<Root>&)
{
    // The generic lambda loses to exact matches, so it sees neither Invalid nor Unknown.
    return std::visit(Overload {
                          [](model::Command::Invalid& c) { return err(c.message); },
                          [](model::Command::Unknown& c) { return err(core::fill("unsupported action: {}", c.name)); },
                          [](auto& c) { return err(core::fill("{} is not built yet", model::Command { c }.name())); },
                      },
        command.kind);
}

}
