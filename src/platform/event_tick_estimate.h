#pragma once

#include <atomic>
#include <cstdint>

namespace qs::platform {

// The millisecond count of a server that stamps its events but cannot be asked for the time
// without a round trip (the X server), worked out from the events themselves on the local
// millisecond clock.
//
// Each event gives an upper bound on the difference between the local clock and the server's:
// it was stamped at `event_ms` on the server and was read at `local_ms` here, no sooner. The
// smallest difference seen is the best bound, so the count answered is never ahead of the
// server's: a lateness worked out from it (`now - event_ms`) may come out short but never
// long. Both counts wrap after 49 days, and all arithmetic wraps with them.
//
// `observe` is called by the thread that reads the events, `now` from any thread.
class EventTickEstimate {
public:
    void observe(std::uint32_t event_ms, std::uint32_t local_ms)
    {
        const std::uint32_t candidate = local_ms - event_ms;
        std::uint64_t current = packed_.load(std::memory_order_relaxed);
        for (;;) {
            if ((current & KNOWN) != 0 &&
                static_cast<std::int32_t>(candidate - static_cast<std::uint32_t>(current)) >= 0) {
                return; // no tighter than what is known
            }
            if (packed_.compare_exchange_weak(current, KNOWN | candidate,
                                              std::memory_order_relaxed)) {
                return;
            }
        }
    }

    // The server's count now, or 0 while no event has been seen.
    std::uint32_t now(std::uint32_t local_ms) const
    {
        const std::uint64_t current = packed_.load(std::memory_order_relaxed);
        if ((current & KNOWN) == 0) {
            return 0;
        }
        return local_ms - static_cast<std::uint32_t>(current);
    }

private:
    static constexpr std::uint64_t KNOWN = std::uint64_t{1} << 32;
    // The offset (local minus server) in the low half, KNOWN once there is one.
    std::atomic<std::uint64_t> packed_{0};
};

} // namespace qs::platform
