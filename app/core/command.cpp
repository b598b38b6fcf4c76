// The command's copy, move, comparison and destruction, compiled once.

#include <app/core/command.hpp>

namespace model {

Command::Command(Command const&) = default;
Command::Command(Command&&) noexcept = default;
Command& Command::operator=(Command const&) = default;
Command& Command::operator=(Command&&) noexcept = default;
Command::~Command() = default;
bool Command::operator==(Command const&) const = default;

}
