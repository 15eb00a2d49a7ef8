/*
 * Passes input events to the installed hook procedures and keeps the hook, raw input and hot key
 * registrations that the input stream reads. A hook is listed twice, in hooks_ by id and in the
 * chain of its kind, and its removed flag tells a walk already under way that it is gone. The
 * shared lists are guarded by mutex_, but the procedures run through queues_ on the thread that
 * installed them while the walk holds no lock.
 */
#include "platform/sim/sim_desktop.h"

#include "platform/sim/sim_desktop_detail.h"

#include <algorithm>
#include <cmath>

namespace qs::platform::sim {

using namespace desktop_detail;

// ---------------------------------------------------------------------------------------------
// The hook chain

bool SimDesktop::run_hook_chain(bool keyboard, std::uintptr_t wparam, const KeyboardHookRecord& kbd,
                                const MouseHookRecord& mouse)
{
    // A snapshot of the chain: its shared pointers keep each hook alive while procedures run
    // unlocked and may add or remove hooks.
    std::vector<std::shared_ptr<Hook>> chain;
    double timeout = 0;
    {
        std::lock_guard lk(mutex_);
        chain = keyboard ? keyboard_chain_ : mouse_chain_;
        timeout = options_.hook_timeout_seconds;
    }
    for (const auto& hook : chain) {
        {
            // A hook may have been unhooked after the snapshot was taken, for example by an
            // earlier procedure in this walk. One added since then is not in the snapshot and
            // first sees the next event.
            std::lock_guard lk(mutex_);
            if (hook->removed) {
                continue;
            }
        }
        // The closures capture the hook and the record by value, so they do not depend on this
        // frame should they run after the wait below has ended.
        std::function<std::intptr_t()> invoke;
        if (keyboard) {
            invoke = [hook, wparam, kbd] {
                return hook->keyboard_proc(HC_ACTION_CODE, wparam, kbd);
            };
        } else {
            invoke = [hook, wparam, mouse] {
                return hook->mouse_proc(HC_ACTION_CODE, wparam, mouse);
            };
        }
        std::intptr_t answer = 0;
        // No lock is held during the wait, so the hook's thread can call unhook and other locking
        // methods from inside its procedure.
        const auto outcome = queues_.call(hook->thread, std::move(invoke), timeout, answer);
        if (outcome == SimThreadQueues::CallOutcome::timed_out) {
            // Windows lets the event go on and, after enough of these, drops the hook without
            // telling anyone: the owner only notices that nothing arrives any more.
            std::lock_guard lk(mutex_);
            // The count per hook is not reset by an answer that comes in time. With a limit of 3,
            // two timeouts leave the hook installed and the third removes it, however many events
            // it answered in between.
            ++hook_overruns_;
            if (++hook->overruns >= options_.hook_overrun_limit && !hook->removed) {
                hook->removed = true;
                auto& list = hook->keyboard ? keyboard_chain_ : mouse_chain_;
                // This edits the member list, not the snapshot, so the loop over chain stays
                // valid.
                std::erase(list, hook);
                hooks_.erase(hook->id);
            }
            // A late hook counts as having passed the event on; whatever it answers later cannot
            // swallow this event.
            continue;
        }
        if (outcome == SimThreadQueues::CallOutcome::answered && answer != 0) {
            // A desktop whose hooks only observe has already delivered what it did not grab, and
            // every further hook hears it too.
            if (!options_.keys_pass_natively || armed_event(keyboard, wparam, kbd, mouse)) {
                // The walk ends here, so hooks further down the chain do not see a swallowed
                // event.
                return true;
            }
        }
    }
    return false;
}

// Replaces the whole set of triggers; nothing is merged with what was armed before.
void SimDesktop::arm_triggers(const ArmedTriggers& triggers)
{
    std::lock_guard lk(mutex_);
    armed_ = triggers;
}

ArmedTriggers SimDesktop::armed_triggers() const
{
    std::lock_guard lk(mutex_);
    return armed_;
}

// Tells whether an event matches an armed trigger. It takes mutex_ itself, so call it without the
// lock, as run_hook_chain does.
bool SimDesktop::armed_event(bool keyboard, std::uintptr_t wparam, const KeyboardHookRecord& kbd,
                             const MouseHookRecord& mouse) const
{
    std::lock_guard lk(mutex_);
    if (keyboard) {
        // Hook records carry sided codes, while a trigger may name either form. A trigger on
        // vk::CONTROL matches both Ctrl keys; one on vk::LCONTROL matches the left key only.
        auto side_neutral = [](std::uint32_t code) -> std::uint32_t {
            switch (code) {
            case vk::LCONTROL:
            case vk::RCONTROL:
                return vk::CONTROL;
            case vk::LMENU:
            case vk::RMENU:
                return vk::MENU;
            case vk::LSHIFT:
            case vk::RSHIFT:
                return vk::SHIFT;
            default:
                return code;
            }
        };
        // A profile key is armed with Win only: without Win held it cannot be taken away.
        const auto win_held = [&] {
            // The top bit of the state marks a held key, which makes the signed value negative.
            // Either Win key satisfies a trigger that names LWIN.
            return keys_.get_async_key_state(vk::LWIN) < 0 ||
                   keys_.get_async_key_state(vk::RWIN) < 0;
        };
        return std::any_of(armed_.keys.begin(), armed_.keys.end(), [&](const ArmedKeyTrigger& t) {
            // LWIN is the only modifier checked against the key state; a trigger with another
            // modifier matches on its key alone.
            return (t.vk == kbd.vk_code || t.vk == side_neutral(kbd.vk_code)) &&
                   (t.modifier_vk != vk::LWIN || win_held());
        });
    }
    ArmedMouseTrigger trigger;
    // Press and release map to the same trigger, so both halves of a click get the same answer.
    if (wparam == wm::LBUTTONDOWN || wparam == wm::LBUTTONUP) {
        trigger = ArmedMouseTrigger::left_button;
    } else if (wparam == wm::RBUTTONDOWN || wparam == wm::RBUTTONUP) {
        trigger = ArmedMouseTrigger::right_button;
    } else if (wparam == wm::MOUSEWHEEL) {
        trigger = wheel_delta_of(mouse.mouse_data) > 0 ? ArmedMouseTrigger::wheel_up
                                                       : ArmedMouseTrigger::wheel_down;
    } else {
        // Moves, the horizontal wheel, and the middle and X buttons have no trigger, so they never
        // match.
        return false;
    }
    return std::find(armed_.mouse.begin(), armed_.mouse.end(), trigger) != armed_.mouse.end();
}

// ---------------------------------------------------------------------------------------------
// InputHooks

ThreadId SimDesktop::current_thread_id()
{
    return SimThreadQueues::current_thread_id();
}

void SimDesktop::ensure_message_queue()
{
    queues_.ensure_queue(SimThreadQueues::current_thread_id());
}

// Installs a hook for the calling thread, which will also be the thread that runs the procedure. A
// thread has at most one hook of each kind: a new one replaces the old one. A missing procedure
// returns null and leaves the existing hook in place.
HookHandle SimDesktop::add_hook(bool keyboard, KeyboardHookProc kproc, MouseHookProc mproc)
{
    if (keyboard ? !kproc : !mproc) {
        return nullptr;
    }
    const ThreadId thread = SimThreadQueues::current_thread_id();
    std::lock_guard lk(mutex_);
    for (auto it = hooks_.begin(); it != hooks_.end();) {
        const auto& old = it->second;
        if (old->thread == thread && old->keyboard == keyboard) {
            // Old is a reference into hooks_, so the flag and the chain must be dealt with before
            // the map entry is erased; the other order would leave it dangling.
            old->removed = true;
            std::erase(keyboard ? keyboard_chain_ : mouse_chain_, old);
            it = hooks_.erase(it);
        } else {
            ++it;
        }
    }
    queues_.ensure_queue(thread);
    auto hook = std::make_shared<Hook>();
    // The id comes from a counter rather than from the hook replaced above, so the old handle does
    // not match the new hook.
    next_id_ += 0x10;
    hook->id = next_id_;
    hook->keyboard = keyboard;
    hook->thread = thread;
    hook->keyboard_proc = std::move(kproc);
    hook->mouse_proc = std::move(mproc);
    auto& chain = keyboard ? keyboard_chain_ : mouse_chain_;
    // The newest hook goes to the front and is asked first, as on Windows.
    chain.insert(chain.begin(), hook);
    hooks_[hook->id] = hook;
    return reinterpret_cast<HookHandle>(hook->id);
}

HookHandle SimDesktop::set_keyboard_hook(KeyboardHookProc proc)
{
    return add_hook(true, std::move(proc), nullptr);
}

HookHandle SimDesktop::set_mouse_hook(MouseHookProc proc)
{
    return add_hook(false, nullptr, std::move(proc));
}

// Returns false for a handle that is no longer listed, which includes a hook that was replaced,
// dropped after timeouts or removed with its thread.
bool SimDesktop::unhook(HookHandle handle)
{
    std::lock_guard lk(mutex_);
    auto it = hooks_.find(id_of(handle));
    if (it == hooks_.end()) {
        return false;
    }
    // This copy keeps the hook alive while both lists let go of it.
    auto hook = it->second;
    hook->removed = true;
    std::erase(hook->keyboard ? keyboard_chain_ : mouse_chain_, hook);
    hooks_.erase(it);
    return true;
}

void SimDesktop::thread_exited(ThreadId thread)
{
    // Windows removes the hooks of a thread that ends.
    std::lock_guard lk(mutex_);
    for (auto it = hooks_.begin(); it != hooks_.end();) {
        if (it->second->thread == thread) {
            it->second->removed = true;
            std::erase(it->second->keyboard ? keyboard_chain_ : mouse_chain_, it->second);
            it = hooks_.erase(it);
        } else {
            ++it;
        }
    }
}

// Zero is the answer run_hook_chain reads as passed on, so a procedure that returns this result
// lets the event continue.
std::intptr_t SimDesktop::call_next_hook(HookHandle, int, std::uintptr_t, const KeyboardHookRecord&)
{
    // The desktop walks the chain itself once a procedure passed the event on.
    return 0;
}

std::intptr_t SimDesktop::call_next_hook(HookHandle, int, std::uintptr_t, const MouseHookRecord&)
{
    return 0;
}

int SimDesktop::get_message(ThreadMessage& out)
{
    return queues_.get_message(out);
}

void SimDesktop::dispatch_message(const ThreadMessage&)
{
    // Simulated windows have no window procedures; what they receive is recorded instead.
}

bool SimDesktop::post_thread_message(ThreadId thread, std::uint32_t message, std::uintptr_t wparam,
                                     std::intptr_t lparam)
{
    return queues_.post(thread, ThreadMessage{nullptr, message, wparam, lparam});
}

// Registers or removes devices as a unit: one bad entry fails the call and leaves every
// registration as it was. An empty array also fails.
bool SimDesktop::register_raw_input_devices(std::span<const RawInputDevice> devices)
{
    std::lock_guard lk(mutex_);
    if (devices.empty()) {
        return false;
    }
    // Windows checks the whole array before it changes anything.
    for (const RawInputDevice& d : devices) {
        if ((d.flags & ridev::REMOVE) != 0) {
            if (d.target != nullptr) {
                return false;
            }
            continue;
        }
        // A sink receives input while another program is in front, so it must name the window that
        // gets it.
        if ((d.flags & ridev::INPUTSINK) != 0 && d.target == nullptr) {
            return false;
        }
        if (d.target != nullptr && find_window_locked(d.target) == nullptr) {
            return false;
        }
    }
    for (const RawInputDevice& d : devices) {
        if ((d.flags & ridev::REMOVE) != 0) {
            // Removing a usage that was not registered still counts as success.
            raw_registrations_.erase(d.usage);
        } else {
            // There is one registration per usage, so a later entry replaces an earlier one, even
            // within the same array.
            raw_registrations_[d.usage] = d;
        }
    }
    return true;
}

// Looks up a record by the id that the wm::INPUT message carried in lparam. Reading does not
// remove it, so it can be read again until the size limit pushes it out. On failure out is left
// unchanged.
bool SimDesktop::get_raw_keyboard_data(std::intptr_t lparam, RawKeyboardRecord& out)
{
    std::lock_guard lk(mutex_);
    auto it = raw_records_.find(lparam);
    if (it == raw_records_.end()) {
        return false;
    }
    out = it->second;
    return true;
}

bool SimDesktop::get_raw_mouse_data(std::intptr_t lparam, RawMouseRecord& out)
{
    std::lock_guard lk(mutex_);
    auto it = raw_mouse_records_.find(lparam);
    if (it == raw_mouse_records_.end()) {
        return false;
    }
    out = it->second;
    return true;
}

// Drops every hook without telling the owners, whose handles then make unhook return false. The
// result is the number removed, of both kinds together.
int SimDesktop::remove_hooks_silently()
{
    std::lock_guard lk(mutex_);
    const int count = static_cast<int>(hooks_.size());
    for (auto& [id, hook] : hooks_) {
        hook->removed = true;
    }
    hooks_.clear();
    keyboard_chain_.clear();
    mouse_chain_.clear();
    return count;
}

std::string SimDesktop::raw_input_device_name(RawDeviceHandle device)
{
    std::lock_guard lk(mutex_);
    auto it = devices_.find(id_of(device));
    return it == devices_.end() ? std::string{} : it->second.name;
}

// Fails when the key and modifiers are already taken, whichever window or id holds them. That test
// comes before the replacement below, so repeating an identical registration fails too.
bool SimDesktop::register_hot_key(NativeWindow window, int id, std::uint32_t modifiers,
                                  std::uint32_t vk)
{
    std::lock_guard lk(mutex_);
    if (window != nullptr && find_window_locked(window) == nullptr) {
        return false;
    }
    for (const HotKey& h : hotkeys_) {
        // ERROR_HOTKEY_ALREADY_REGISTERED
        if (h.vk == vk && (h.modifiers & 0x0F) == (modifiers & 0x0F)) {
            return false;
        }
    }
    // The same window and id with a new combination replaces the old hot key.
    std::erase_if(hotkeys_, [&](const HotKey& h) { return h.window == window && h.id == id; });
    hotkeys_.push_back({window, id, modifiers, vk});
    return true;
}

bool SimDesktop::unregister_hot_key(NativeWindow window, int id)
{
    std::lock_guard lk(mutex_);
    return std::erase_if(hotkeys_,
                         [&](const HotKey& h) { return h.window == window && h.id == id; }) > 0;
}

} // namespace qs::platform::sim
