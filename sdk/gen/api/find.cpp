/*
 * Turns a file search into one GET whose record travels as query pairs.
 */
#include <sdk/gen/api/find.hpp>

namespace velquin::api {

using frame::Route;

Async<List<std::string>> FindApi::files(types::FindFilesQuery const& search) const
{
    return frame::call<List<std::string>>(
        m_client, Route { Method::get, "/find/file" }, {}, frame::query(search));
}

}
