#include "board_emulator/config_store.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace qs::emu {
namespace {

std::string errno_text(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool write_all(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool atomic_write(const std::filesystem::path& file, const std::string& data, std::string& error)
{
    std::error_code ec;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
    }
    const std::filesystem::path tmp =
        file.string() + ".tmp-" + std::to_string(static_cast<long>(::getpid()));
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno_text("cannot create store file");
        return false;
    }
    const bool written = write_all(fd, data) && ::fsync(fd) == 0;
    const std::string write_error = written ? "" : errno_text("cannot write store file");
    ::close(fd);
    if (!written) {
        ::unlink(tmp.c_str());
        error = write_error;
        return false;
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        error = errno_text("cannot replace store file");
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename is only durable once the folder entry is on disk as well.
    const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

} // namespace

ConfigStore::ConfigStore(std::filesystem::path file, std::size_t capacity)
    : file_(std::move(file)), capacity_(capacity)
{}

std::string ConfigStore::load()
{
    payload_.reset();
    if (file_.empty()) {
        return {};
    }
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) {
        return {};
    }
    const auto size = std::filesystem::file_size(file_, ec);
    if (ec) {
        return "cannot read store file " + file_.string() + ": " + ec.message();
    }
    // Over capacity cannot have come from this board; keep the file for whoever made it.
    if (size > capacity_ + 2) {
        return "store file " + file_.string() + " is larger than the store; ignored";
    }
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        return "cannot open store file " + file_.string();
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string payload = trimmed(text.str());
    if (payload.find_first_of("\r\n") != std::string::npos) {
        return "store file " + file_.string() + " holds more than one line; ignored";
    }
    if (!payload.empty()) {
        payload_ = std::move(payload);
    }
    return {};
}

bool ConfigStore::set(const std::string& payload, std::string& error)
{
    if (payload.empty()) {
        return clear(error);
    }
    if (payload.size() > capacity_) {
        error = "payload larger than the store";
        return false;
    }
    if (!file_.empty() && !atomic_write(file_, payload, error)) {
        return false;
    }
    payload_ = payload;
    return true;
}

bool ConfigStore::clear(std::string& error)
{
    if (!file_.empty()) {
        std::error_code ec;
        std::filesystem::remove(file_, ec);
        if (ec) {
            error = "cannot remove store file: " + ec.message();
            return false;
        }
    }
    payload_.reset();
    return true;
}

} // namespace qs::emu
