#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace qs::emu {

// The board's one stored configuration text. With a file it survives a power cycle: every change
// is written whole to a temporary file beside the target and renamed over it, so a crash leaves
// either the old or the new payload, never half of one. A failed write keeps the previous payload
// in memory and on disk.
class ConfigStore {
public:
    ConfigStore(std::filesystem::path file, std::size_t capacity);

    // Reads the file (a missing file is an empty store). Answers an error text when the file
    // exists but cannot be used; the file is then left untouched.
    std::string load();

    const std::optional<std::string>& payload() const { return payload_; }
    std::size_t capacity() const { return capacity_; }

    bool set(const std::string& payload, std::string& error);
    bool clear(std::string& error);

private:
    std::filesystem::path file_;
    std::size_t capacity_;
    std::optional<std::string> payload_;
};

} // namespace qs::emu
