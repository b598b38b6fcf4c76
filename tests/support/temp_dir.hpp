#pragma once

// A private temporary folder for one test (mkdtemp, 0700), removed with all in it at the end.

#include <base/result.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace test_support {

// Writes the bytes to the file, making its folders first.
inline std::filesystem::path write_file(std::filesystem::path const& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The file's bytes, "" when it cannot be read.
inline std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvx-test-XXXXXX").native();
        VERIFY(::mkdtemp(pattern.data()), "cannot make a temporary folder for a test");
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return m_path; }

    // A file below the folder: written, or read whole ("" when missing).
    std::filesystem::path write(std::filesystem::path const& relative, std::string_view bytes) const
    {
        return write_file(m_path / relative, bytes);
    }
    std::string read(std::filesystem::path const& relative) const { return read_file(m_path / relative); }

private:
    std::filesystem::path m_path;
};

}
