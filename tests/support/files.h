#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qs::support {

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes)
{
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// A file that lives beside the tests in the source tree (tests/<relative>). The folder comes
// from the build, so the answer does not depend on where the test program runs or how the
// compiler spelled __FILE__.
inline std::filesystem::path source_file(const std::string& relative)
{
    return std::filesystem::path(QS_TESTS_SOURCE_DIR) / relative;
}

} // namespace qs::support
