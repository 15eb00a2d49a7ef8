#include "model/atomic_file.h"

#include "model/file_sync.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

namespace qs::model {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path)
{
    return "'" + path_to_utf8(path) + "'";
}

void set_error(std::string* error, std::string text)
{
    if (error != nullptr) {
        *error = std::move(text);
    }
}

std::string errno_text()
{
    const int code = errno;
    return code != 0 ? std::string(std::strerror(code)) : std::string("I/O error");
}

void remove_stale_temp(const fs::path& temp)
{
    std::error_code ec;
    // Only our own leftover: never take away a folder or anything else that sits on the name.
    if (fs::is_regular_file(fs::symlink_status(temp, ec))) {
        fs::remove(temp, ec);
    }
}

// Writes the temp file, stamps it and moves it over the target. Caller holds the path's lock.
bool replace_with(const fs::path& target, std::string_view content,
                  const std::optional<fs::file_time_type>& modified, std::string* error)
{
    std::error_code ec;
    const fs::path parent = target.parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent, ec);
        if (ec) {
            set_error(error, "cannot create folder " + quoted(parent) + ": " + ec.message());
            return false;
        }
    }

    const fs::path temp = AtomicFile::temp_path_for(target);
    {
        errno = 0;
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            set_error(error, "cannot create " + quoted(temp) + ": " + errno_text());
            return false;
        }
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            const std::string why = errno_text();
            out.close();
            remove_stale_temp(temp);
            set_error(error, "cannot write " + quoted(temp) + ": " + why);
            return false;
        }
        out.close();
        if (out.fail()) {
            remove_stale_temp(temp);
            set_error(error, "cannot close " + quoted(temp) + ": " + errno_text());
            return false;
        }
    }
    if (modified) {
        fs::last_write_time(temp, *modified, ec);
        ec.clear(); // a copy without its original time is still a good copy
    }
    if (!sync_file_to_disk(temp)) {
        remove_stale_temp(temp);
        set_error(error, "cannot flush " + quoted(temp) + " to disk");
        return false;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        remove_stale_temp(temp);
        set_error(error, "cannot replace " + quoted(target) + ": " + ec.message());
        return false;
    }
    return true;
}

std::string lock_key(const fs::path& target)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(target, ec);
    if (ec) {
        absolute = target;
    }
    const std::u8string generic = absolute.lexically_normal().generic_u8string();
    std::string key(generic.begin(), generic.end());
#ifdef _WIN32
    // Windows names are case-insensitive: "Macros.json" and "macros.json" are one file.
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
#endif
    return key;
}

} // namespace

std::string path_to_utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path AtomicFile::temp_path_for(const fs::path& target)
{
    fs::path temp = target;
    temp += ".tmp";
    return temp;
}

std::mutex& AtomicFile::file_write_mutex(const fs::path& target)
{
    static std::mutex registry_mutex;
    // Entries are never removed: a program writes a handful of distinct paths.
    static std::map<std::string, std::unique_ptr<std::mutex>> registry;
    const std::string key = lock_key(target);
    std::lock_guard lock(registry_mutex);
    auto& slot = registry[key];
    if (!slot) {
        slot = std::make_unique<std::mutex>();
    }
    return *slot;
}

bool AtomicFile::write(const fs::path& target, std::string_view content, std::string* error)
{
    std::lock_guard lock(file_write_mutex(target));
    return replace_with(target, content, std::nullopt, error);
}

bool AtomicFile::copy(const fs::path& source, const fs::path& target, std::string* error)
{
    std::string why;
    const auto content = read(source, &why);
    if (!content) {
        set_error(error, why);
        return false;
    }
    std::error_code ec;
    const auto modified = fs::last_write_time(source, ec);
    std::lock_guard lock(file_write_mutex(target));
    return replace_with(target, *content, ec ? std::nullopt : std::optional(modified), error);
}

std::optional<std::string> AtomicFile::read(const fs::path& path, std::string* error)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        set_error(error, quoted(path) + " is not a file");
        return std::nullopt;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        set_error(error, "cannot open " + quoted(path) + ": " + errno_text());
        return std::nullopt;
    }
    std::string content;
    const auto size = fs::file_size(path, ec);
    if (!ec) {
        content.reserve(static_cast<std::size_t>(size));
    }
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        set_error(error, "cannot read " + quoted(path) + ": " + errno_text());
        return std::nullopt;
    }
    return content;
}

} // namespace qs::model
