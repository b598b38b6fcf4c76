#include <api/record.hpp>
#include <api/todo.hpp>

namespace qvx_api {

using base::json::defaulted;
using base::json::key;
using base::json::required;

// The order of the keys is also the order of elements when a record is read from an array.
QVX_API_RECORD(Todo, "qvx_api::Todo", key("id", &Todo::id, defaulted),
    key("content", &Todo::content, required), key("status", &Todo::status, required),
    key("priority", &Todo::priority, defaulted))
QVX_API_LIST(Todo, "qvx_api::Todo")

QVX_API_RECORD(FileDiff, "qvx_api::FileDiff", key("file", &FileDiff::file, required),
    key("before", &FileDiff::before, defaulted), key("after", &FileDiff::after, defaulted),
    key("additions", &FileDiff::additions, defaulted), key("deletions", &FileDiff::deletions, defaulted))
QVX_API_LIST(FileDiff, "qvx_api::FileDiff")

}
