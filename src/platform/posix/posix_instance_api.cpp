#include "platform/instance_api.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

namespace qs::platform {
namespace {

// Windows object names look like "Local\Vendor.Name"; keep the part after the namespace.
std::string plain_name(const std::string& name)
{
    auto slash = name.find_last_of("\\/");
    std::string out = slash == std::string::npos ? name : name.substr(slash + 1);
    for (char& c : out) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) {
            c = '_';
        }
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
    bool bound = false; // an event: this object owns the name and receives what is sent to it
};

constexpr auto CLAIM_WAIT = std::chrono::seconds(2);
constexpr auto BIND_WAIT = std::chrono::seconds(1);
constexpr auto RETRY_STEP = std::chrono::milliseconds(10);

bool bind_name(Object& obj)
{
    obj.bound =
        ::bind(obj.fd, reinterpret_cast<const sockaddr*>(&obj.address), obj.address_len) == 0;
    return obj.bound;
}

// The mutex is an exclusive flock on a file in the data folder: the kernel drops it when the
// process ends, as Windows drops a mutex. The event is a datagram socket in the abstract
// namespace, named after the data folder; whoever is bound to the name receives the requests.
//
// Unlike a Windows event, the name has one receiver, so the copy that holds the mutex must be
// the one bound to it. Both are taken under one claim (a short flock on a third file, from
// create_named_event to create_named_mutex): a copy that loses the mutex gives up the name
// before the claim passes on, and the owner binds it while no one else can be half-way. A
// departing owner may still hold the name for a moment after its mutex is gone; the new owner
// waits for that.
class PosixInstanceApi final : public InstanceApi {
public:
    explicit PosixInstanceApi(std::filesystem::path data_dir) : data_dir_(std::move(data_dir))
    {
        std::error_code ec;
        auto canonical = std::filesystem::weakly_canonical(data_dir_, ec);
        scope_ = std::to_string(fnv1a((ec ? data_dir_ : canonical).string()));
    }

    ~PosixInstanceApi() override { release_claim(); }

    NamedObject create_named_event(const std::string& name) override
    {
        take_claim();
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
        if (!bind_name(*obj) && errno != EADDRINUSE) {
            ::close(obj->fd);
            delete obj;
            return {};
        }
        std::lock_guard lock(events_mutex_);
        events_.push_back(obj);
        return {obj, !obj->bound};
    }

    NamedObject create_named_mutex(const std::string& name) override
    {
        std::error_code ec;
        std::filesystem::create_directories(data_dir_, ec);
        std::string file_name = ".";
        file_name.append(plain_name(name)).append(".lock");
        auto path = data_dir_ / file_name;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            release_claim();
            return {};
        }
        bool existed = false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                ::close(fd);
                release_claim();
                return {};
            }
            existed = true;
        }
        if (existed) {
            give_up_names();
        } else {
            take_names();
        }
        release_claim();
        return {new Object{Kind::mutex, fd}, existed};
    }

    bool set_event(NativeHandle event) override
    {
        auto* obj = static_cast<Object*>(event);
        if (!obj || obj->kind != Kind::event) {
            return false;
        }
        char byte = 1;
        ssize_t sent = ::sendto(obj->fd, &byte, 1, MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&obj->address), obj->address_len);
        // A full queue already holds a pending signal, which is all an auto-reset event keeps.
        return sent == 1 || errno == EAGAIN;
    }

    bool wait_event(NativeHandle event) override
    {
        auto* obj = static_cast<Object*>(event);
        if (!obj || obj->kind != Kind::event) {
            return false;
        }
        char buf[64];
        for (;;) {
            ssize_t got = ::recv(obj->fd, buf, sizeof buf, 0);
            if (got >= 0) {
                break;
            }
            if (errno != EINTR) {
                return false;
            }
        }
        // Signals that piled up while nobody waited collapse into this one wake-up.
        while (::recv(obj->fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
        return true;
    }

    void close_handle(NativeHandle handle) override
    {
        auto* obj = static_cast<Object*>(handle);
        if (!obj) {
            return;
        }
        {
            std::lock_guard lock(events_mutex_);
            events_.erase(std::remove(events_.begin(), events_.end(), obj), events_.end());
        }
        if (obj->fd >= 0) {
            ::close(obj->fd);
        }
        delete obj;
    }

    NativeWindow find_window_with_title_prefix(const std::string&) override { return nullptr; }
    bool post_message(NativeWindow, unsigned, std::uintptr_t, std::intptr_t) override
    {
        return false;
    }

private:
    void take_claim()
    {
        if (claim_fd_ >= 0) {
            return;
        }
        std::error_code ec;
        std::filesystem::create_directories(data_dir_, ec);
        const auto path = data_dir_ / ".instance.claim";
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return; // without the claim the start still works, only less orderly
        }
        const auto deadline = std::chrono::steady_clock::now() + CLAIM_WAIT;
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // A copy that hangs inside its own claim must not keep this one from starting.
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(RETRY_STEP);
        }
        claim_fd_ = fd;
    }

    void release_claim()
    {
        if (claim_fd_ >= 0) {
            ::close(claim_fd_); // drops the flock
            claim_fd_ = -1;
        }
    }

    // This copy lost the mutex: a name it bound goes to the owner. The socket is replaced by an
    // unbound one, which can still send the show request.
    void give_up_names()
    {
        std::lock_guard lock(events_mutex_);
        for (Object* obj : events_) {
            if (!obj->bound) {
                continue;
            }
            int fresh = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fresh < 0) {
                continue;
            }
            ::close(obj->fd);
            obj->fd = fresh;
            obj->bound = false;
        }
    }

    // This copy owns the mutex: it must receive the requests, so a name still held elsewhere
    // (a departing owner) is waited for.
    void take_names()
    {
        std::lock_guard lock(events_mutex_);
        for (Object* obj : events_) {
            const auto deadline = std::chrono::steady_clock::now() + BIND_WAIT;
            while (!obj->bound && !bind_name(*obj) && errno == EADDRINUSE &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(RETRY_STEP);
            }
        }
    }

    std::filesystem::path data_dir_;
    std::string scope_;
    int claim_fd_ = -1;
    std::mutex events_mutex_;
    std::vector<Object*> events_;
};

} // namespace

std::unique_ptr<InstanceApi> make_native_instance_api(const std::filesystem::path& data_dir)
{
    return std::make_unique<PosixInstanceApi>(data_dir);
}

void enable_dpi_awareness() {}
void restrict_library_search_to_program_folder() {}
void set_app_user_model_id(const std::string&) {}
void end_process_after_shutdown(int) {}

std::filesystem::path executable_path()
{
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : p;
}

} // namespace qs::platform
