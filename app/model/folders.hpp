#pragma once

// The path rules shared by the panes and the texts. Paths are compared byte for byte;
// "/" and "\\" both end a folder's name.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace model {

// The last name of the path, or "No folder".
std::string folder_name(std::string_view path);

// The nearest enclosing "<name>.app" folder of the path, else its parent folder.
std::optional<std::filesystem::path> app_folder(std::optional<std::filesystem::path> const&);

// The candidate when it is not a root and lies inside neither excluded folder, else
// the fallback.
std::optional<std::filesystem::path> start_folder(std::optional<std::filesystem::path> const& candidate,
    std::optional<std::filesystem::path> const& fallback,
    std::optional<std::filesystem::path> const& excluded,
    std::optional<std::filesystem::path> const& excluded_too);

// The absolute path with every link, "." and ".." resolved.
std::expected<std::string, std::error_code> canonical_folder(std::string_view path);

bool path_within(std::string_view path, std::string_view folder);

// The path after the base and one separator, or the path unchanged.
std::string relative_path(std::string_view path, std::string_view base);

}
