#include "board_emulator/pty_endpoint.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <termios.h>
#include <unistd.h>

namespace qs::emu {
namespace {

std::string errno_text(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

PtyEndpoint::~PtyEndpoint()
{
    close();
}

bool PtyEndpoint::open(std::string& error)
{
    close();
    const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) {
        error = errno_text("posix_openpt");
        return false;
    }
    char name[128] = {};
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
        error = errno_text("cannot prepare pty");
        ::close(m);
        return false;
    }
    // Raw from the very start: a fresh pty echoes and translates line ends, which would send the
    // PC's own commands back to it before its port code gets round to cfmakeraw.
    termios tio{};
    if (::tcgetattr(m, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        ::tcsetattr(m, TCSANOW, &tio);
    }
    const int flags = ::fcntl(m, F_GETFL);
    ::fcntl(m, F_SETFL, flags | O_NONBLOCK);
    const int s = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0) {
        error = errno_text("cannot open pty slave");
        ::close(m);
        return false;
    }
    master_ = m;
    held_slave_ = s;
    slave_path_ = name;
    return true;
}

void PtyEndpoint::close()
{
    if (held_slave_ >= 0) {
        ::close(held_slave_);
        held_slave_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    slave_path_.clear();
}

bool PtyEndpoint::make_link(const std::string& link_path, std::string& error,
                            const std::string& port_description) const
{
    if (link_path.empty()) {
        return true;
    }
    const std::string tmp = link_path + ".tmp-" + std::to_string(static_cast<long>(::getpid()));
    if (!port_description.empty()) {
        const std::string description_path = link_path + ".port";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << port_description;
            if (!out.flush()) {
                error = errno_text("cannot write the port description");
                ::unlink(tmp.c_str());
                return false;
            }
        }
        if (::rename(tmp.c_str(), description_path.c_str()) != 0) {
            error = errno_text("cannot place the port description");
            ::unlink(tmp.c_str());
            return false;
        }
    }
    ::unlink(tmp.c_str());
    if (::symlink(slave_path_.c_str(), tmp.c_str()) != 0) {
        error = errno_text("cannot create link");
        return false;
    }
    if (::rename(tmp.c_str(), link_path.c_str()) != 0) {
        error = errno_text("cannot place link");
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

void PtyEndpoint::remove_link(const std::string& link_path) const
{
    if (link_path.empty() || slave_path_.empty()) {
        return;
    }
    char target[PATH_MAX] = {};
    const ssize_t n = ::readlink(link_path.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == slave_path_) {
        ::unlink(link_path.c_str());
        ::unlink((link_path + ".port").c_str());
    }
}

} // namespace qs::emu
