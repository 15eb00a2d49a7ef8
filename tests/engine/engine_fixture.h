/*
 * Lets a test play macros through the real controller and serial device into an emulated board,
 * then check what came out. Builders make the actions and macros; press and release update the
 * physical key set and call the controller, whose lines travel through the device to the board.
 * Results can be read in three places: the controller's log, the board's command log and the
 * recorded HID events. Other threads may add to these while a test reads, so the readers here lock
 * and return copies. A test should wait for a log line or for idle before it judges the output.
 */
#pragma once

#include "board_emulator/board_emulator.h"
#include "device/serial_device.h"
#include "engine/macro_controller.h"
#include "input/trace_log.h"
#include "model/macro_model.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qs::engine::test {

// --- building macros --------------------------------------------------------------------------

inline model::ActionModel act(std::string type, std::string key = {}, int ms = 0)
{
    model::ActionModel a;
    // The type arrives as text and is parsed at run time, so a misspelt name still compiles.
    a.action_type = model::StoredChoice<model::ActionType>::parse(std::move(type));
    a.key = std::move(key);
    a.ms = ms;
    return a;
}
inline model::ActionModel tap(std::string key)
{
    return act("key_tap", std::move(key));
}
inline model::ActionModel down(std::string key)
{
    return act("key_down", std::move(key));
}
inline model::ActionModel up(std::string key)
{
    return act("key_up", std::move(key));
}
inline model::ActionModel wait_ms(int ms)
{
    return act("delay", {}, ms);
}
// The x and y fields hold an offset here, whereas an absolute move uses the same two fields for
// its target.
inline model::ActionModel rel(int dx, int dy)
{
    model::ActionModel a = act("mouse_move_rel");
    a.x = dx;
    a.y = dy;
    return a;
}
inline model::ActionModel mouse(std::string type, std::string button)
{
    model::ActionModel a = act(std::move(type));
    a.button = std::move(button);
    return a;
}

// The last two lists default to empty, so a macro that acts only on the press needs just four
// arguments. Fields not set here keep the model's defaults.
inline model::MacroModel macro(std::string name, std::string trigger, std::string type,
                               std::vector<model::ActionModel> on_press,
                               std::vector<model::ActionModel> while_held = {},
                               std::vector<model::ActionModel> on_release = {})
{
    model::MacroModel m;
    m.name = std::move(name);
    m.trigger_key = std::move(trigger);
    m.macro_type = model::StoredChoice<model::MacroType>::parse(std::move(type));
    m.on_press = std::move(on_press);
    m.while_held = std::move(while_held);
    m.on_release = std::move(on_release);
    return m;
}

using qs::support::wait_until;

// Records what the board reports as HID output, in order.
class RecordingSink : public emu::HidSink {
public:
    // Events become short strings that tests compare exactly: pressing and releasing "a" gives
    // "down:a" and then "up:a".
    void key(const std::string& key_name, bool is_down) override
    {
        push(std::string(is_down ? "down:" : "up:") + key_name);
    }
    // Buttons have prefixes of their own, so a button and a key with the same letter stay
    // distinct.
    void button(char b, bool is_down) override
    {
        push(std::string(is_down ? "bdown:" : "bup:") + b);
    }
    void wheel(int steps) override { push("wheel:" + std::to_string(steps)); }
    // An offset of 10 and 0 is recorded as "move:10,0"; each report stays a separate entry and is
    // not added to the one before.
    void move(int dx, int dy) override
    {
        push("move:" + std::to_string(dx) + "," + std::to_string(dy));
    }
    // Returns a copy made under the lock, so a test can walk through it while the board goes on
    // reporting.
    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }
    std::size_t count(const std::string& e) const
    {
        std::lock_guard<std::mutex> g(m_);
        return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), e));
    }

private:
    void push(std::string e)
    {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back(std::move(e));
    }
    // Mutable so that the const readers can lock it too.
    mutable std::mutex m_;
    std::vector<std::string> events_;
};

// A controller wired to a board emulator over a real pseudo-terminal, as the application wires
// it to a board. TearDown fails the test when the board still holds a key or a button once every
// run has ended, so a stuck key fails any test.
class EngineFixture : public ::testing::Test {
protected:
    // Every feature but the storage ("STORE"), which would also choose the selective pipeline:
    // these tests prove the engine in the classic pipeline, where the board types every key.
    virtual std::string board_features() const
    {
        return "SYNC SYNCID FAST CDIRECT RLOOP RFIN RFINACK JIGGLE";
    }

    // The controller's clock; nullptr for the steady clock.
    virtual const platform::Clock* engine_clock() { return nullptr; }

    // Builds from the board upwards: board, device, connection, trace and last the controller,
    // which is given the device and the trace and so needs both to exist.
    void SetUp() override
    {
        emu::EmulatorOptions options;
        options.feature_tokens = board_features();
        board_ = std::make_unique<emu::BoardEmulator>(options);
        ASSERT_TRUE(board_->start()) << board_->last_error();
        // The board gets a plain pointer to the recorder, which therefore has to live until the
        // board has stopped.
        board_->set_hid_sink(&hid_);
        device_ = std::make_unique<device::SerialDevice>();
        connect();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string folder = "qs-engine-" + std::to_string(::getpid()) + "-" +
                             info->test_suite_name() + "-" + info->name();
        // Parameterized tests have slashes in their names, which would turn the one folder into
        // nested ones.
        std::replace(folder.begin(), folder.end(), '/', '_');
        trace_dir_ = std::filesystem::temp_directory_path() / folder;
        // Process ids are reused, so a folder of the same name may be left from an earlier run,
        // and its old trace must not mix with this one.
        std::filesystem::remove_all(trace_dir_);
        input::TraceLog::Options trace_options;
        trace_options.log_dir = trace_dir_;
        trace_ = std::make_unique<input::TraceLog>(trace_options);
        MacroController::Options controller_options;
        controller_options.trace = trace_.get();
        controller_options.clock = engine_clock();
        controller_ = std::make_unique<MacroController>(*device_, controller_options);
        // The inner block releases the mutex before the notification, so a woken waiter does not
        // run straight into a lock that is still held.
        controller_->set_log_sink([this](const std::string& line) {
            {
                std::lock_guard<std::mutex> g(log_mutex_);
                log_.push_back(line);
            }
            log_cv_.notify_all();
        });
    }

    void connect()
    {
        std::string error;
        auto port = device_->open_port(board_->port_path(), error);
        ASSERT_TRUE(port) << error;
        // The board answers at once; the settle pause real boards need would only slow tests.
        ASSERT_TRUE(device_->identify_serial(*port, 0.05)) << device_->last_error();
        // Ownership of the open port passes to the device only after the board has identified
        // itself, and the local pointer is empty from here on.
        device_->adopt_serial(std::move(port), board_->port_path());
        ASSERT_TRUE(device_->is_connected());
    }

    void TearDown() override
    {
        // A fatal failure in SetUp still leads here, possibly before the controller or the board
        // exists, hence the null checks.
        if (controller_) {
            // Waiting comes before the sync below: an engine thread still running could send more
            // lines after it, and the checks for held keys would then look too early.
            EXPECT_TRUE(wait_idle(8.0)) << "engine threads or timers still busy at the end";
            if (device_->is_connected()) {
                // The board carries lines out in order: once this sync is answered, everything
                // sent before it has been played.
                device_->send_lines_and_wait_sync({"WT|0"});
                EXPECT_TRUE(board_->held_keys().empty())
                    << "stuck keys: " << join(board_->held_keys());
                EXPECT_TRUE(board_->held_buttons().empty()) << "stuck mouse button";
                EXPECT_FALSE(board_->repeat_loop_running()) << "board loop still running";
                EXPECT_FALSE(board_->jiggle_running()) << "board jiggle still running";
            }
        }
        // Users go before what they use: the controller refers to the device and the trace, and
        // the device talks to the board.
        controller_.reset();
        device_.reset();
        if (board_) {
            board_->stop();
        }
        trace_.reset();
        // With an error code the removal does not throw, so a folder that cannot be deleted does
        // not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(trace_dir_, ec);
    }

    // Ends the trace and answers everything it wrote. Lines traced afterwards are lost, so a
    // test reads the trace once, at its end.
    std::string finish_trace()
    {
        trace_->shutdown_profile_trace();
        std::ifstream in(trace_->profile_hotkey_trace_path());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Quotes each item and puts commas between them, so keys a and shift print as 'a', 'shift'; an
    // empty set gives an empty string.
    template <typename Set> static std::string join(const Set& items)
    {
        std::string out;
        for (const auto& item : items) {
            out += std::string(out.empty() ? "" : ", ") + std::string(1, '\'') + item + "'";
        }
        return out;
    }

    // --- the controller -----------------------------------------------------------------------

    void use(std::vector<model::MacroModel> macros) { controller_->set_macros(macros); }

    // Looks in the tables the controller is using now, so macros have to be set with use first. An
    // unknown name fails the test and returns null.
    MacroPtr find(const std::string& name) const
    {
        for (const auto& m : controller_->trigger_tables()->macros) {
            if (m->name == name) {
                return m;
            }
        }
        ADD_FAILURE() << "no macro named " << name;
        return nullptr;
    }

    void set_physical(const std::string& key, bool held)
    {
        // The engine reads these same sets from its own threads, so they are changed only under
        // the state's lock.
        controller_->keyboard_passthrough_state().with_lock(
            [&](input::KeyboardPassthroughState::Sets& s) {
                if (held) {
                    s.keyboard_physical_down.insert(key);
                } else {
                    s.keyboard_physical_down.erase(key);
                }
            });
    }

    // The user presses and releases the macro's trigger: the physical key set follows, as the
    // hook pipeline keeps it, and the dispatch is called.
    void press(const std::string& name)
    {
        // The keys are marked as held before the dispatch, so a macro that checks its trigger at
        // once finds it down. A trigger made of several keys has all of them marked first.
        MacroPtr m = find(name);
        for (const auto& key : macro_trigger_input_keys(*m)) {
            set_physical(key, true);
        }
        controller_->handle_key_down(m);
    }
    // The mirror of press: the keys are cleared before the dispatch, so whatever it starts already
    // sees them as up.
    void release(const std::string& name)
    {
        MacroPtr m = find(name);
        for (const auto& key : macro_trigger_input_keys(*m)) {
            set_physical(key, false);
        }
        controller_->handle_key_up(m);
    }

    bool wait_idle(double timeout_s)
    {
        // Both counts must be zero in the same poll: a timer still pending counts as busy even
        // when no thread is running.
        return wait_until(timeout_s, [this] {
            return controller_->core().threads().active_count() == 0 &&
                   controller_->core().timers().pending_count() == 0;
        });
    }

    static bool wait_until(double timeout_s, const std::function<bool()>& done)
    {
        // The qualified name is needed, because inside the class the plain one means this method
        // and would call itself without end.
        return qs::support::wait_until(timeout_s, done);
    }

    static void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // --- what happened ------------------------------------------------------------------------

    std::vector<std::string> log_lines() const
    {
        std::lock_guard<std::mutex> g(log_mutex_);
        return log_;
    }
    // Counts whole lines that match exactly, from the start of the test, since the log is never
    // cleared.
    std::size_t log_count(const std::string& line) const
    {
        auto lines = log_lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    // The count covers the whole test, so a test that waits for the same line again has to ask for
    // a growing total: 1 after the first run, 2 after the second. A line that is already there
    // ends the wait at once, because the condition is checked before sleeping.
    bool wait_log(const std::string& line, double timeout_s = 5.0, std::size_t times = 1)
    {
        std::unique_lock<std::mutex> lock(log_mutex_);
        return log_cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [&] {
            return static_cast<std::size_t>(std::count(log_.begin(), log_.end(), line)) >= times;
        });
    }
    // Index of the first log line equal to `line`, or -1.
    long log_index(const std::string& line) const
    {
        auto lines = log_lines();
        auto it = std::find(lines.begin(), lines.end(), line);
        return it == lines.end() ? -1 : static_cast<long>(it - lines.begin());
    }

    // Lines the board carried out, in order, without the sync and identify traffic. Everything
    // sent so far has been carried out when the board answers a sync.
    std::vector<std::string> board_lines() const
    {
        if (device_->is_connected()) {
            // A wait of zero does nothing on the board but gives the sync a line to follow.
            device_->send_lines_and_wait_sync({"WT|0"});
        }
        std::vector<std::string> out;
        for (const auto& entry : board_->command_log()) {
            // The SYNC prefix covers requests with and without an id. A macro's own wait of zero
            // is dropped as well, so tests cannot look for one here.
            if (entry.line.rfind("SYNC", 0) == 0 || entry.line == "IDENTIFY" ||
                entry.line == "WT|0" || entry.line.rfind("#", 0) == 0) {
                continue;
            }
            out.push_back(entry.line);
        }
        return out;
    }
    std::vector<emu::LoggedLine> board_log() const { return board_->command_log(); }
    // Gives -1 for a missing line, so "CEND comes after KP|b" also holds when KP|b was never
    // played. The start position lets a test look for a later occurrence.
    static long index_of(const std::vector<std::string>& lines, const std::string& line,
                         std::size_t from = 0)
    {
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i] == line) {
                return static_cast<long>(i);
            }
        }
        return -1;
    }
    static std::size_t count_of(const std::vector<std::string>& lines, const std::string& line)
    {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    // Declared before the board, so it is destroyed after it and the board's pointer stays valid.
    RecordingSink hid_;
    std::filesystem::path trace_dir_;
    std::unique_ptr<input::TraceLog> trace_;
    std::unique_ptr<emu::BoardEmulator> board_;
    std::unique_ptr<device::SerialDevice> device_;
    std::unique_ptr<MacroController> controller_;

    // These three are declared after the controller and would be destroyed before it, yet its log
    // callback uses them. TearDown therefore resets the controller itself while they still exist.
    mutable std::mutex log_mutex_;
    std::condition_variable log_cv_;
    std::vector<std::string> log_;
};

} // namespace qs::engine::test
