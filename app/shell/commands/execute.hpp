#pragma once

// Executes one command on the UI thread: the body of `Root::execute`.

#include <app/core/command.hpp>
#include <app/core/reply.hpp>

#include <base/json/value.hpp>

#include <ui/app.hpp>

#include <string>

struct Root;
namespace ui {
class Window;
}

namespace commands {

base::json::Value execute(Root&, model::Command, ui::Window&, ui::Context<Root>&);
// The history popup's search, opening it when closed: in place of the schedule form, its field
// taking the focus on the next frame; `reply` is told once the hits are in.
void search_history(Root&, std::string text, Reply, ui::Window&, ui::Context<Root>&);
// Stops the running turn: a refusal at once, else none and `reply` is told the engine's answer.
std::optional<base::json::Value> stop_turn(Root&, std::optional<Reply> reply);

}
