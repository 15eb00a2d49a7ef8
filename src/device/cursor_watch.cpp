#include "device/cursor_watch.h"

#include <algorithm>
#include <cstdlib>

namespace qs::device {

using platform::ScreenPoint;

platform::DesktopApi& CursorWatch::desk() const
{
    return desktop != nullptr ? *desktop : platform::desktop_api();
}

double CursorWatch::now() const
{
    return (clock != nullptr ? *clock : platform::SteadyClock::instance()).now();
}

void CursorWatch::pause(double seconds) const
{
    if (seconds <= 0) {
        return;
    }
    if (sleep) {
        sleep(seconds);
    } else {
        (clock != nullptr ? *clock : platform::SteadyClock::instance()).sleep_for(seconds);
    }
}

std::optional<ScreenPoint> CursorWatch::read_cursor() const
{
    try {
        ScreenPoint p;
        if (desk().cursor_pos(p)) {
            return p;
        }
    } catch (...) {
    }
    return std::nullopt;
}

long long cursor_distance(ScreenPoint p, int x, int y)
{
    const long long dx = std::llabs(static_cast<long long>(x) - p.x);
    const long long dy = std::llabs(static_cast<long long>(y) - p.y);
    return std::max(dx, dy);
}

bool point_within_target(ScreenPoint p, int x, int y, int tolerance)
{
    return cursor_distance(p, x, y) <= tolerance;
}

bool cursor_within_target(const CursorWatch& watch, int x, int y, int tolerance)
{
    const auto p = watch.read_cursor();
    return p && point_within_target(*p, x, y, tolerance);
}

ScreenPoint wait_cursor_after_plan(const CursorWatch& watch, int previous_x, int previous_y,
                                   double max_wait)
{
    max_wait = std::max(max_wait, PLAN_WAIT_MIN_S);
    const double start = watch.now();
    double deadline = start + max_wait;
    const double hard_deadline =
        start + std::max(PLAN_WAIT_HARD_MIN_S, max_wait + PLAN_WAIT_HARD_EXTRA_S);

    const ScreenPoint previous{previous_x, previous_y};
    // An unreadable cursor counts as "where it was": the wait then simply runs out.
    ScreenPoint last = watch.read_cursor().value_or(previous);
    bool moved = last != previous;
    double last_change = start;
    while (watch.now() < deadline) {
        watch.pause(CURSOR_POLL_S);
        const ScreenPoint current = watch.read_cursor().value_or(last);
        const double t = watch.now();
        if (current != last) {
            last = current;
            last_change = t;
            moved = true;
            deadline = std::min(hard_deadline, std::max(deadline, t + PLAN_SETTLE_S));
        } else if (moved && t - last_change >= PLAN_SETTLE_S) {
            return current;
        }
    }
    return watch.read_cursor().value_or(last);
}

bool confirm_abs_position(const CursorWatch& watch, int x, int y, int tolerance, double stable,
                          double max_wait)
{
    const double end = watch.now() + max_wait;
    std::optional<ScreenPoint> previous;
    // The time the cursor came to rest inside the target; negative while it is not there.
    double stable_since = -1.0;
    while (true) {
        const auto current = watch.read_cursor();
        const double t = watch.now();
        if (current && point_within_target(*current, x, y, tolerance)) {
            const bool small_step =
                previous && cursor_distance(*previous, current->x, current->y) <= 1;
            if (stable_since < 0.0 || !small_step) {
                // The first reading inside starts the stable time; a jump starts it again.
                stable_since = t;
            }
            if (t - stable_since >= stable) {
                return true;
            }
        } else {
            stable_since = -1.0;
        }
        previous = current;
        if (t >= end) {
            return false;
        }
        watch.pause(CURSOR_POLL_S);
    }
}

} // namespace qs::device
