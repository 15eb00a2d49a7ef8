#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qs::input::testing {

// A fresh folder per test, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("qs-input-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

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
