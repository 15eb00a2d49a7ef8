#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace qs::engine {

// What each run in progress may hold on the board: the keys its "key_down" actions name and the
// buttons its "mouse_down" actions name. A run's clean-up lets go of its own output less what
// another run may still hold, and the board's release of everything is left to a clean-up that
// finds no other run going, so one macro ending never cuts into another one's output.
//
// A leaf lock guards the claims; nothing else is locked or sent while it is held.
class RunOutputClaims {
public:
    using Claim = std::uint64_t; // 0: no claim (a clean-up outside any run)

    struct Share {
        std::set<std::string> keys;    // the keys this clean-up may release
        std::set<std::string> buttons; // the mouse buttons ("left", "right") likewise
        bool others_running = false;   // another run holds a claim
    };

    Claim begin(std::set<std::string> keys, std::set<std::string> buttons);
    // The keys and buttons given, less those of every claim other than `claim`, and whether any
    // such claim exists. With `end` the claim ends in the same step, so of two runs that end
    // together the later one finds the earlier gone and releases everything.
    Share share(Claim claim, const std::set<std::string>& keys,
                const std::set<std::string>& buttons, bool end);
    // Ending a claim that has already ended (or 0) does nothing.
    void end(Claim claim);
    std::size_t active() const;

private:
    struct Entry {
        std::set<std::string> keys;
        std::set<std::string> buttons;
    };
    mutable std::mutex lock_;
    std::map<Claim, Entry> claims_;
    Claim next_ = 0;
};

} // namespace qs::engine
