#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qs::model {

// A path as UTF-8 text for messages; unlike path::string() it cannot fail on Windows names.
std::string path_to_utf8(const std::filesystem::path& path);

// Whole-file writes that never leave a half-written target: the text goes to the target's name
// with ".tmp" appended, beside it, is flushed to disk, and then replaces the target in one rename.
// Every writer of one path uses the same temporary name, so writes of one path are serialised by
// a lock kept per path (see file_write_mutex).
class AtomicFile {
public:
    // Creates the parent folder when needed. On failure the target keeps its old content and
    // `error` says what went wrong.
    static bool write(const std::filesystem::path& target, std::string_view content,
                      std::string* error = nullptr);

    // Copies `source` over `target` the same way, keeping the source's modification time.
    static bool copy(const std::filesystem::path& source, const std::filesystem::path& target,
                     std::string* error = nullptr);

    // The whole content of a file, or nothing with the reason in `error`.
    static std::optional<std::string> read(const std::filesystem::path& path,
                                           std::string* error = nullptr);

    // The temporary name used for `target`.
    static std::filesystem::path temp_path_for(const std::filesystem::path& target);

    // The lock that serialises writers of `target`; paths that name the same file share it.
    static std::mutex& file_write_mutex(const std::filesystem::path& target);
};

} // namespace qs::model
