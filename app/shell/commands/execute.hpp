#pragma once

// Executes one command on the UI thread: the body of `Root::run_command`.

#include <app/core/command.hpp>

#include <base/json/value.hpp>

#include <ui/app.hpp>

struct Root;
namespace ui {
class Window;
}

namespace commands {

base::json::Value execute(Root&, model::Command, ui::Window&, ui::Context<Root>&);

}
