/*
 * Writes the git state as one JSON object. Without a last commit its key is still there, holding
 * null.
 */
#include <app/model/git.hpp>

namespace git {

void json_write(GitState const& in, base::json::Value& out)
{
    auto& o = out.emplace_object();
    o.emplace("branch", in.branch);
    o.emplace("dirty", in.dirty);
    o.emplace("ahead", in.ahead);
    if (in.last_commit)
        o["lastCommit"]
            = base::json::Object { { "sha", in.last_commit->sha }, { "message", in.last_commit->message } };
    else
        o["lastCommit"] = nullptr;
}

}
