#pragma once

#include <string>

namespace qs::emu {

// The board's end of a pseudo-terminal. The emulator keeps a descriptor of the slave open
// itself, so a PC that closes its port and opens it again finds the same line waiting, and the
// master never sees the hang-up that a last close would cause. Closing the master is what a
// pulled cable looks like from the PC: POLLHUP, EIO and the /dev/pts entry gone.
class PtyEndpoint {
public:
    PtyEndpoint() = default;
    ~PtyEndpoint();
    PtyEndpoint(const PtyEndpoint&) = delete;
    PtyEndpoint& operator=(const PtyEndpoint&) = delete;

    bool open(std::string& error);
    void close();
    bool is_open() const { return master_ >= 0; }
    int master_fd() const { return master_; }
    const std::string& slave_path() const { return slave_path_; }

    // Points link_path at the slave, replacing whatever was there in one rename.
    // Also writes `port_description` (when not empty) to the link's name with ".port" appended,
    // before the link appears, so a port scan that finds the link finds its description too.
    bool make_link(const std::string& link_path, std::string& error,
                   const std::string& port_description = {}) const;
    // Removes link_path only if it still points at this pty (another emulator may own it now).
    // Removes the link (and its description) when it still points at this pty.
    void remove_link(const std::string& link_path) const;

private:
    int master_ = -1;
    int held_slave_ = -1;
    std::string slave_path_;
};

} // namespace qs::emu
