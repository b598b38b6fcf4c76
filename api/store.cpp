/*
 * Turns a folder tree of JSON files into typed messages without asking the engine. json_files
 * lists and orders one folder, read_json loads those files and sorts the objects by id, and
 * local_messages runs that pair once for the session and once more for each message that has a
 * part folder. A folder that cannot be listed or a file that cannot be read empties the whole
 * result. No state is kept between calls.
 */
#include <api/store.hpp>

#include <base/file.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx_api::store {

namespace fs = std::filesystem;

namespace {

    // The last dot decides, so "m4.json.bak" fails. A dot at position 0 leaves no stem, so ".json"
    // fails too, and case matters.
    bool is_json_name(std::string_view name)
    {
        auto dot = name.rfind('.');
        return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "json";
    }

    // Needs an object with a string "id", which read_json has checked before it sorts. The view
    // borrows from the object, so the object must stay in place while the view is used.
    std::string_view id_of(base::json::Object const& o)
    {
        return o.at("id").get_string();
    }

}

bool is_plain_id(std::string_view id)
{
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_';
    });
}

std::optional<fs::path> engine_dir(std::optional<fs::path> const& base, char const* variable,
    std::initializer_list<std::string_view> components)
{
    auto under = [&](fs::path dir) {
        for (auto c : components)
            dir /= c;
        return dir / "velquin";
    };
    if (base)
        return under(*base);
    if (char const* value = std::getenv(variable); value && *value)
        return fs::path(value) / "velquin";
    if (auto home = base::home_folder())
        return under(*home);
    return std::nullopt;
}

std::optional<std::vector<fs::path>> json_files(fs::path const& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    std::vector<fs::path> files;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return std::nullopt;
        if (is_json_name(it->path().filename().native()))
            files.push_back(it->path());
    }
    // A failed increment turns the iterator into the end iterator, which ends the loop before the
    // check in its body runs. This check keeps a listing cut short from passing as complete.
    if (ec)
        return std::nullopt;
    // One folder: comparing whole paths compares the names, byte for byte.
    std::sort(files.begin(), files.end(),
        [](fs::path const& a, fs::path const& b) { return a.native() < b.native(); });
    return files;
}

std::optional<std::vector<base::json::Object>> read_json(std::vector<fs::path> const& files)
{
    std::vector<base::json::Object> objects;
    objects.reserve(files.size());
    for (auto const& file : files) {
        auto text = base::read_file(file);
        if (!text)
            return std::nullopt;
        auto value = base::json::parse(*text);
        if (!value || !value->is_object())
            return std::nullopt;
        auto const* id = value->get_object().if_contains("id");
        if (!id || !id->is_string())
            return std::nullopt;
        objects.push_back(std::move(value->get_object()));
    }
    // Objects with equal ids keep the order of the files passed in.
    std::stable_sort(objects.begin(), objects.end(),
        [](base::json::Object const& a, base::json::Object const& b) { return id_of(a) < id_of(b); });
    return objects;
}

std::optional<LocalMessages> local_messages(
    fs::path const& storage, std::string_view session_id, std::optional<std::size_t> last)
{
    // The id becomes a folder name: anything but a plain id could leave the storage.
    if (!is_plain_id(session_id))
        return std::nullopt;
    auto files = json_files(storage / "message" / session_id);
    if (!files)
        return std::nullopt;
    // With 31 files and a limit of 20, skip is 11; with 20 files or fewer it is 0, and the
    // comparison keeps the unsigned subtraction from wrapping. The files are dropped before
    // read_json, so they are not opened.
    std::size_t skip = last && files->size() >= *last ? files->size() - *last : 0;
    files->erase(files->begin(), files->begin() + static_cast<std::ptrdiff_t>(skip));
    auto infos = read_json(*files);
    if (!infos)
        return std::nullopt;

    LocalMessages out;
    out.messages.reserve(infos->size());
    for (auto& info : *infos) {
        // This id names a folder as well, so it gets the same test as the session id. It is a view
        // into info, so info may be moved only after the folder path is built.
        std::string_view id = id_of(info);
        if (!is_plain_id(id))
            return std::nullopt;
        velquin::types::MessageWithParts message;
        fs::path folder = storage / "part" / id;
        std::error_code ec;
        // A message without a part folder is valid and keeps an empty parts list.
        if (fs::is_directory(folder, ec)) {
            auto part_files = json_files(folder);
            if (!part_files)
                return std::nullopt;
            auto read = read_json(*part_files);
            if (!read)
                return std::nullopt;
            message.parts.reserve(read->size());
            for (auto& part : *read)
                message.parts.push_back(
                    base::json::read<velquin::types::Part>(base::json::Value(std::move(part))).value());
        }
        message.info = base::json::read<velquin::types::Message>(base::json::Value(std::move(info))).value();
        out.messages.push_back(std::move(message));
    }
    out.older_left_out = skip > 0;
    return out;
}

}
