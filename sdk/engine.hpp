#pragma once

// Which engine build fits this machine, and where installed engine builds are kept.
// Engines are never downloaded: a missing one is an error that says so.

#include <base/error.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin::engine {

// The engine version this SDK speaks to; also the name of its folder.
inline constexpr std::string_view version = "0.1.198";

struct Host {
    std::string system;
    std::string cpu;
    bool musl = false;
    bool avx2 = false;
};

Host this_host();
// Target names for a host, best first; empty when no build exists for it.
std::vector<std::string> targets(Host const&);
bool linux_musl(std::vector<std::filesystem::path> const& executables, std::filesystem::path const& folder);
// The program interpreter named by an ELF file's PT_INTERP entry.
std::optional<std::string> elf_interpreter(std::filesystem::path const&);
std::optional<std::filesystem::path> engines_folder();
// Refreshes the version folder's ".used" marker; failures are ignored.
void mark_used(std::filesystem::path const& version_folder);
// The engine executable for this host, or the reason there is none (`not_found`).
base::Expected<std::filesystem::path> install();

}
