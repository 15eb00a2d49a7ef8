#pragma once

#include "platform/desktop_api.h"

namespace qs::device {

// Switches Windows pointer acceleration off for its lifetime and puts the user's values back
// when it ends, on every way out. Acceleration makes a relative move of n counts travel more
// than n pixels depending on speed, which no plan computed from distances could predict.
//
// The setting is system-wide: whoever holds a guard must keep it short. Values that cannot be
// read are left alone, and values that are already all 0 are not written at all.
class MouseAccelerationGuard {
public:
    explicit MouseAccelerationGuard(platform::DesktopApi& desktop);
    ~MouseAccelerationGuard();
    MouseAccelerationGuard(const MouseAccelerationGuard&) = delete;
    MouseAccelerationGuard& operator=(const MouseAccelerationGuard&) = delete;

    // True while acceleration is off because of this guard (and will be restored).
    bool switched_off() const { return restore_; }
    // The values read on entry.
    const platform::MouseParams& saved() const { return saved_; }

private:
    platform::DesktopApi& desktop_;
    platform::MouseParams saved_;
    bool restore_ = false;
};

} // namespace qs::device
