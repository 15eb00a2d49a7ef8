#pragma once

#include "support/files.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qs::input::testing {

using qs::support::read_lines;
using qs::support::TempDir;

// The caller's message of a trace line: what follows the "pid=N " prefix.
inline std::string message_of(const std::string& line)
{
    const auto pid = line.find(" pid=");
    if (pid == std::string::npos) {
        return {};
    }
    const auto space = line.find(' ', pid + 1);
    return space == std::string::npos ? std::string() : line.substr(space + 1);
}

inline std::vector<std::string> trace_messages(const std::filesystem::path& path)
{
    std::vector<std::string> messages;
    for (const std::string& line : read_lines(path)) {
        messages.push_back(message_of(line));
    }
    return messages;
}

} // namespace qs::input::testing
