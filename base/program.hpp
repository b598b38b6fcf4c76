#pragma once

// Finding a program on PATH for a child that may start in another folder: only absolute entries
// are searched, so an empty or relative entry never runs a file of the folder the child runs in.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace base {

// A regular file that someone may execute.
bool executable_file(std::filesystem::path const&);

// The first executable `name` in an absolute entry of PATH; the candidates rejected are added to
// `searched`.
std::optional<std::filesystem::path> on_path(
    std::string_view name, std::vector<std::filesystem::path>& searched);
std::optional<std::filesystem::path> on_path(std::string_view name);

// The running executable, links resolved when they can be.
std::optional<std::filesystem::path> app_exe();

}
