// The rig the hook-path benchmarks share: a controller on a board whose port takes every write at
// once and blocks on reads as a real port does, answering a sync at once and a finish-cycle stop
// after a set time, so that what is measured is the program's own work, not the line's. A "once"
// macro on F5 (it taps x) and a slow repeat on F10 are set.
#pragma once

#include "device/serial_device.h"
#include "engine/macro_controller.h"
#include "platform/input_hooks.h"
#include "platform/serial_port.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace qs::bench {

using Clock = std::chrono::steady_clock;

// A board on a port: writes are taken at once; reads wait up to the read time-out for a reply,
// asleep, as a real port's do. It answers IDENTIFY and SYNC at once and a finish-cycle stop
// ("RSTOPC|id") `finish_delay` after it came, as a board does at the end of its cycle.
class BoardPort : public platform::SerialPort {
public:
    explicit BoardPort(std::chrono::milliseconds finish_delay) : finish_delay_(finish_delay) {}

    bool open(const std::string&, int, double) override { return true; }
    void close() override { open_ = false; }
    bool is_open() const override { return open_; }
    std::string name() const override { return "bench-board"; }
    bool write(std::string_view data) override
    {
        std::lock_guard<std::mutex> g(m_);
        std::size_t start = 0;
        while (start < data.size()) {
            std::size_t end = data.find('\n', start);
            if (end == std::string_view::npos) {
                end = data.size();
            }
            const std::string line(data.substr(start, end - start));
            start = end + 1;
            const auto now = Clock::now();
            if (line == "IDENTIFY") {
                replies_.push_back(
                    {now, "KESTREL_QUILL_STREAM_V1|R|SYNCID RLOOP RFIN RFINACK FAST CDIRECT"});
            } else if (line.rfind("SYNC", 0) == 0) {
                replies_.push_back({now, "OK" + line.substr(4)});
            } else if (line.rfind("RSTOPC|", 0) == 0) {
                replies_.push_back({now + finish_delay_, "OK|" + line});
                ++finish_requests_;
            } else if (line == "RSTART") {
                ++loop_starts_;
            }
        }
        cv_.notify_all();
        return true;
    }
    bool flush() override { return true; }
    platform::SerialReadStatus read_line(std::string& line) override
    {
        std::unique_lock<std::mutex> g(m_);
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(read_timeout_));
        for (;;) {
            const auto now = Clock::now();
            if (!replies_.empty() && replies_.front().due <= now) {
                line = replies_.front().text;
                replies_.pop_front();
                return platform::SerialReadStatus::line;
            }
            if (now >= deadline) {
                return platform::SerialReadStatus::timeout;
            }
            const auto wake =
                replies_.empty() ? deadline : std::min(deadline, replies_.front().due);
            cv_.wait_until(g, wake);
        }
    }
    double read_timeout() const override { return read_timeout_; }
    void set_read_timeout(double seconds) override { read_timeout_ = seconds; }
    bool discard_input() override
    {
        std::lock_guard<std::mutex> g(m_);
        // Only what has arrived is dropped; a reply still on its way comes later.
        const auto now = Clock::now();
        std::erase_if(replies_, [&](const Reply& r) { return r.due <= now; });
        return true;
    }
    bool discard_output() override { return true; }
    std::string error() const override { return {}; }

    int finish_requests() const
    {
        std::lock_guard<std::mutex> g(m_);
        return finish_requests_;
    }
    int loop_starts() const
    {
        std::lock_guard<std::mutex> g(m_);
        return loop_starts_;
    }
    bool finish_reply_pending() const
    {
        std::lock_guard<std::mutex> g(m_);
        return std::any_of(replies_.begin(), replies_.end(),
                           [](const Reply& r) { return r.text.rfind("OK|RSTOPC|", 0) == 0; });
    }

private:
    struct Reply {
        Clock::time_point due;
        std::string text;
    };
    const std::chrono::milliseconds finish_delay_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Reply> replies_;
    double read_timeout_ = 0.3;
    int finish_requests_ = 0;
    int loop_starts_ = 0;
    std::atomic<bool> open_{true};
};

inline model::MacroModel once_macro(const std::string& trigger)
{
    model::MacroModel m;
    m.name = "bench";
    m.trigger_key = trigger;
    m.macro_type = model::MacroType::once;
    model::ActionModel tap;
    tap.action_type = model::ActionType::key_tap;
    tap.key = "x";
    m.on_press = {tap};
    return m;
}

inline model::MacroModel slow_repeat_macro(const std::string& trigger)
{
    model::MacroModel m;
    m.name = "slow";
    m.trigger_key = trigger;
    m.macro_type = model::MacroType::repeat;
    model::ActionModel tap;
    tap.action_type = model::ActionType::key_tap;
    tap.key = "x";
    model::ActionModel wait;
    wait.action_type = model::ActionType::delay;
    wait.ms = 1500;
    m.on_press = {tap, wait};
    return m;
}

struct Rig {
    device::SerialDevice device;
    BoardPort* port = nullptr;
    std::unique_ptr<engine::MacroController> controller;

    explicit Rig(std::chrono::milliseconds finish_delay = std::chrono::milliseconds(300),
                 platform::InputHooks* hooks = nullptr)
    {
        auto owned = std::make_unique<BoardPort>(finish_delay);
        port = owned.get();
        device.identify_serial(*owned, 0);
        device.adopt_serial(std::move(owned), "bench-board");
        engine::MacroController::Options options;
        options.hooks = hooks;
        controller = std::make_unique<engine::MacroController>(device, options);
        controller->set_log_sink([](const std::string&) {});
        controller->set_macros({once_macro("f5"), slow_repeat_macro("f10")});
    }

    std::intptr_t key(int vk, bool down)
    {
        platform::KeyboardHookRecord record;
        record.vk_code = static_cast<std::uint32_t>(vk);
        record.flags = down ? 0 : platform::llkhf_bits::UP;
        return controller->keyboard_hook().keyboard_hook_callback(
            nullptr, platform::HC_ACTION_CODE, down ? platform::wm::KEYDOWN : platform::wm::KEYUP,
            record);
    }
};

} // namespace qs::bench
