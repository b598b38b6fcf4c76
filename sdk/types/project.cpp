/*
 * Maps the project and worktree structs to JSON objects, and to arrays whose elements follow the
 * same order. Project holds a ProjectIcon and a ProjectTime, which go through their own tables
 * when a project is read or written. Keys are spelled as on the wire, so startCommand fills
 * start_command and approvedExternalIncludes fills approved_external_includes.
 */
#include <sdk/types/project.hpp>

#include <base/json/record.hpp>

namespace velquin::types {

namespace json = base::json;

// Both icon fields are optional, so an empty object is a valid icon. Their order decides array
// input: in ["u","c"] the first element becomes url and the second color.
BASE_JSON_RECORD(ProjectIcon, "ProjectIcon", json::short_array_tells_place,
    json::key("url", &ProjectIcon::url, json::optional),
    json::key("color", &ProjectIcon::color, json::optional))

BASE_JSON_RECORD(ProjectTime, "ProjectTime", json::short_array_tells_place,
    json::key("created", &ProjectTime::created, json::required),
    json::key("updated", &ProjectTime::updated, json::required),
    json::key("initialized", &ProjectTime::initialized, json::optional))

BASE_JSON_RECORD(Project, "Project", json::short_array_tells_place,
    json::key("id", &Project::id, json::required), json::key("worktree", &Project::worktree, json::required),
    json::key("vcs", &Project::vcs, json::optional), json::key("name", &Project::name, json::optional),
    json::key("icon", &Project::icon, json::optional), json::key("time", &Project::time, json::required),
    json::key("sandboxes", &Project::sandboxes, json::required),
    json::key("approvedExternalIncludes", &Project::approved_external_includes, json::optional))

BASE_JSON_RECORD(Worktree, "Worktree", json::short_array_tells_place,
    json::key("name", &Worktree::name, json::required),
    json::key("branch", &Worktree::branch, json::required),
    json::key("directory", &Worktree::directory, json::required))

BASE_JSON_RECORD(WorktreeCreateInput, "WorktreeCreateInput", json::short_array_tells_place,
    json::key("name", &WorktreeCreateInput::name, json::optional),
    json::key("startCommand", &WorktreeCreateInput::start_command, json::optional),
    json::key("repo", &WorktreeCreateInput::repo, json::optional))

}
