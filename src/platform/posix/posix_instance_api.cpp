#include "platform/instance_api.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qs::platform {
namespace {

// Windows object names look like "Local\Vendor.Name"; keep the part after the namespace.
std::string plain_name(const std::string& name)
{
    auto slash = name.find_last_of("\\/");
    std::string out = slash == std::string::npos ? name : name.substr(slash + 1);
    for (char& c : out) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
            c = '_';
    }
    return out.empty() ? std::string("object") : out;
}

std::uint64_t fnv1a(const std::string& text)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

enum class Kind { mutex, event };

struct Object {
    Kind kind;
    int fd = -1;
    sockaddr_un address{};
    socklen_t address_len = 0;
};

// The mutex is an exclusive flock on a file in the data folder: the kernel drops it when the
// process ends, as Windows drops a mutex. The event is a datagram socket in the abstract
// namespace, named after the data folder: the owner binds it, every other opener sends to it.
class PosixInstanceApi final : public InstanceApi {
public:
    explicit PosixInstanceApi(std::filesystem::path data_dir) : data_dir_(std::move(data_dir))
    {
        std::error_code ec;
        auto canonical = std::filesystem::weakly_canonical(data_dir_, ec);
        scope_ = std::to_string(fnv1a((ec ? data_dir_ : canonical).string()));
    }

    NamedObject create_named_event(const std::string& name) override
    {
        auto* obj = new Object{Kind::event};
        obj->fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (obj->fd < 0) {
            delete obj;
            return {};
        }
        std::string abstract = "quillstream.";
        abstract.append(scope_).append(".").append(plain_name(name));
        obj->address.sun_family = AF_UNIX;
        obj->address.sun_path[0] = '\0';
        std::size_t n = std::min(abstract.size(), sizeof(obj->address.sun_path) - 1);
        std::memcpy(obj->address.sun_path + 1, abstract.data(), n);
        obj->address_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
        bool existed = false;
        if (::bind(obj->fd, reinterpret_cast<sockaddr*>(&obj->address), obj->address_len) != 0) {
            if (errno != EADDRINUSE) {
                ::close(obj->fd);
                delete obj;
                return {};
            }
            existed = true;
        }
        return {obj, existed};
    }

    NamedObject create_named_mutex(const std::string& name) override
    {
        std::error_code ec;
        std::filesystem::create_directories(data_dir_, ec);
        std::string file_name = ".";
        file_name.append(plain_name(name)).append(".lock");
        auto path = data_dir_ / file_name;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return {};
        bool existed = false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                ::close(fd);
                return {};
            }
            existed = true;
        }
        return {new Object{Kind::mutex, fd}, existed};
    }

    bool set_event(NativeHandle event) override
    {
        auto* obj = static_cast<Object*>(event);
        if (!obj || obj->kind != Kind::event)
            return false;
        char byte = 1;
        ssize_t sent = ::sendto(obj->fd, &byte, 1, MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&obj->address), obj->address_len);
        // A full queue already holds a pending signal, which is all an auto-reset event keeps.
        return sent == 1 || errno == EAGAIN;
    }

    bool wait_event(NativeHandle event) override
    {
        auto* obj = static_cast<Object*>(event);
        if (!obj || obj->kind != Kind::event)
            return false;
        char buf[64];
        for (;;) {
            ssize_t got = ::recv(obj->fd, buf, sizeof buf, 0);
            if (got >= 0)
                break;
            if (errno != EINTR)
                return false;
        }
        // Signals that piled up while nobody waited collapse into this one wake-up.
        while (::recv(obj->fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
        return true;
    }

    void close_handle(NativeHandle handle) override
    {
        auto* obj = static_cast<Object*>(handle);
        if (!obj)
            return;
        if (obj->fd >= 0)
            ::close(obj->fd);
        delete obj;
    }

    NativeWindow find_window_with_title_prefix(const std::string&) override { return nullptr; }
    bool post_message(NativeWindow, unsigned, std::uintptr_t, std::intptr_t) override
    {
        return false;
    }

private:
    std::filesystem::path data_dir_;
    std::string scope_;
};

} // namespace

std::unique_ptr<InstanceApi> make_native_instance_api(const std::filesystem::path& data_dir)
{
    return std::make_unique<PosixInstanceApi>(data_dir);
}

void enable_dpi_awareness() {}
void set_app_user_model_id(const std::string&) {}

std::filesystem::path executable_path()
{
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : p;
}

} // namespace qs::platform
