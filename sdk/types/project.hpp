/*
 * Holds plain value structs whose fields are bound to JSON keys by the tables in project.cpp; a
 * new field needs an entry there to be read or written.
 */
#pragma once

// Projects, as the engine describes them, and creating a git worktree.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velquin::types {

struct ProjectIcon {
    std::optional<std::string> url;
    std::optional<std::string> color;
    // Compares member by member, so an unset url differs from an empty one.
    bool operator==(ProjectIcon const&) const = default;
};
BASE_JSON_DECLARE(ProjectIcon);

struct ProjectTime {
    // Initialised because a plain double would otherwise start indeterminate. Being a double, 1 is
    // written as 1.0.
    double created = 0;
    double updated = 0;
    std::optional<double> initialized;
    bool operator==(ProjectTime const&) const = default;
};
BASE_JSON_DECLARE(ProjectTime);

struct Project {
    std::string id;
    std::string worktree;
    std::optional<std::string> vcs;
    std::optional<std::string> name;
    // Stored by value, so ProjectIcon must be complete before this point.
    std::optional<ProjectIcon> icon;
    ProjectTime time;
    std::vector<std::string> sandboxes;
    // Unset and empty are distinct: unset drops the key, while an empty list is written as [].
    std::optional<std::vector<std::string>> approved_external_includes;
    bool operator==(Project const&) const = default;
};
BASE_JSON_DECLARE(Project);

struct Worktree {
    std::string name;
    std::string branch;
    std::string directory;
    bool operator==(Worktree const&) const = default;
};
BASE_JSON_DECLARE(Worktree);

struct WorktreeCreateInput {
    std::optional<std::string> name;
    std::optional<std::string> start_command;
    std::optional<std::string> repo;
    bool operator==(WorktreeCreateInput const&) const = default;
};
BASE_JSON_DECLARE(WorktreeCreateInput);

}
