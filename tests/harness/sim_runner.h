#pragma once

#include "board_emulator/board_emulator.h"
#include "device/serial_device.h"
#include "engine/foreground_profile_follower.h"
#include "engine/macro_controller.h"
#include "harness/sim_board_link.h"
#include "harness/sim_script.h"
#include "input/trace_log.h"
#include "model/macro_model.h"
#include "model/macro_store.h"
#include "platform/sim/sim_desktop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qs::simtool {

// A window placed on the desktop for a run, besides the runner's own target.
struct SimWindowOption {
    platform::sim::WindowSpec desc; // client_origin in screen pixels, size in the window's units
    double scale = 1.0;             // screen pixels per window unit; above 1: a DPI-unaware window
    bool foreground = false;
};

// Reads "exe=NAME class=NAME left=X top=Y width=W height=H scale=S [foreground]"; false with
// the reason in *error for an unknown, repeated, missing or malformed field.
bool parse_window_option(std::string_view text, SimWindowOption& out, std::string* error);

// One line of a run's output.
struct SimEvent {
    double ms = 0;      // since the start of the run
    std::string source; // "board", "target" or "log"
    std::string text;
    std::uint64_t order = 0; // arrival order, for equal times
};

// A simulated desktop with a foreground target window, a board emulator attached to it over a
// real pseudo-terminal, and a MacroController listening with its hooks, as the program runs on a
// user's PC. Records what the board received, what the target got and the controller's log.
class SimRunner {
public:
    struct Options {
        std::vector<model::MacroModel> macros; // armed (trigger_key set)
        bool board = true;
        std::string feature_tokens = "SYNCID RLOOP RFIN RFINACK";
        double hook_timeout_seconds = 1.0;
        // A desktop whose hooks only observe and grab the armed triggers (X11).
        bool keys_pass_natively = false;
        // Speed of the controller's clock against real time. Below 1 the program's time
        // windows (echo recognition, barriers, delays) last longer in real time, for runs on a
        // starved machine; the hook time-out and the board's pace stay real.
        double clock_rate = 1.0;
        // Further windows, in the order given; the last one marked foreground comes to front.
        // Scaled windows share one monitor, whose DPI their scale sets.
        std::vector<SimWindowOption> windows;
        // Where the cursor starts; empty: the middle of the target window.
        std::optional<platform::ScreenPoint> cursor;
        // The program's own main window (of this process, behind the target), registered for
        // keyboard Raw Input; its WM_INPUT messages go to the controller as the window hands
        // them over.
        bool raw_input = false;
        // The interface name the board's keyboard reports; empty: a board's own name. A name
        // like the physical keyboard's stands for a system whose Raw Input cannot tell the two
        // apart (Wine shows one keyboard device for everything).
        std::string board_keyboard_name;
        // The armed macros of every profile, in profile order, for switches by Win+F1 … F12
        // (the engine asks, the runner hands the profile's macros over as the main window does).
        // Empty: `macros` stays armed.
        std::vector<std::vector<model::MacroModel>> profiles;
        int active_profile = 0; // the index in `profiles` whose macros `macros` are
        // Program names linked to each profile (by index, as `profiles`): with any name given,
        // the profile follows the application in front (step fg:NAME) as the main window does.
        std::vector<std::vector<std::string>> profile_apps;
        // A folder for the engine's diagnostic trace; empty: no trace.
        std::filesystem::path trace_dir;
        // The controller's own options (clock, safeguards); its hooks are always the
        // desktop's, and a clock given here wins over clock_rate.
        engine::MacroController::Options controller;
    };

    explicit SimRunner(Options options);
    // Stops every macro and the hooks, then the board (a vanished keyboard holds nothing).
    ~SimRunner();
    SimRunner(const SimRunner&) = delete;
    SimRunner& operator=(const SimRunner&) = delete;

    // Brings everything up; false with the reason in *error. Every absolute move of a macro
    // adds a "cursor" event "X,Y": where the cursor rests once the move is over.
    bool start(std::string* error);

    // Plays the steps in real time; each input waits until the desktop handled it.
    void play(const std::vector<SimStep>& steps);
    // Parses and plays; false with the reason for a bad script (nothing played then).
    bool play_script(std::string_view script, std::string* error);
    // Waits until nothing new has happened for quiet_ms (at most timeout_s).
    void settle(double quiet_ms = 250, double timeout_s = 8.0);

    std::vector<SimEvent> events() const; // in time order
    // The target's words ("dn:h up:h mdn:left wheel:+1"), space-separated.
    std::string target_text() const;
    std::vector<SimEvent> target_events() const;
    std::vector<std::string> board_lines() const;
    std::vector<std::string> log_lines() const;
    void clear_events();

    // Keys the script holds down right now (key names as the script spells them, spaces
    // restored), and the mouse buttons it holds ("left", "right", "middle").
    std::set<std::string> physically_held_keys() const;
    std::set<std::string> physically_held_buttons() const;
    // What the target holds by the input it received: key names (spaces restored) and, for
    // buttons, "mouse left", "mouse right", "mouse middle".
    std::set<std::string> target_held() const;
    // What the board holds, after every line sent so far was carried out (empty without board).
    std::set<std::string> board_held_keys();
    std::set<char> board_held_buttons();

    // No macro runs: no runner body, no repeat, toggle or sequence run, no board loop or jiggle.
    bool macros_idle();
    // Hook calls that overran the desktop's hook time-out so far.
    int hook_overruns() const;
    // The profile whose macros are armed (0 unless a switch was handed over).
    int active_profile() const;
    bool board_plugged() const;
    // The board's keyboard stops reporting to the PC (false) while its serial link lives on, or
    // reports again (true): what it types from then on reaches nothing, its echoes included.
    void set_board_hid_connected(bool connected);

    double now_ms() const;
    engine::MacroController& controller() { return *controller_; }
    // nullptr unless a profile is linked to a program.
    engine::ForegroundProfileFollower* follower() { return follower_.get(); }
    platform::sim::SimDesktop& desktop() { return *desktop_; }
    emu::BoardEmulator* board() { return board_.get(); }
    platform::NativeWindow target() const { return target_; }
    // The program's own window, in the background: it receives the program's Raw Input.
    platform::NativeWindow own_window() const { return own_window_; }
    // The target's words ("dn:a", "up:a") that came from the physical keyboard itself rather
    // than from the board: what the user typed that leaked past the hook.
    std::vector<std::string> target_words_from_keyboard() const;

private:
    void record(std::string source, std::string text);
    void on_target_input(const platform::sim::ReceivedInput& input);
    void sync_board();
    void unplug_board();
    void plug_board();
    void switch_profile(int index);
    void profile_worker();
    void bring_to_front(const std::string& name);

    Options options_;
    std::chrono::steady_clock::time_point start_;
    std::unique_ptr<platform::sim::SimDesktop> desktop_;
    std::unique_ptr<platform::sim::SimDesktopInstallation> installation_;
    std::unique_ptr<simlink::SimBoardLink> link_;
    std::unique_ptr<emu::BoardEmulator> board_;
    std::unique_ptr<device::SerialDevice> device_;
    std::unique_ptr<platform::Clock> clock_;
    std::unique_ptr<input::TraceLog> trace_;
    std::unique_ptr<engine::MacroController> controller_;
    platform::NativeWindow target_ = nullptr;
    platform::NativeWindow own_window_ = nullptr;

    mutable std::mutex mutex_;
    std::vector<SimEvent> events_;
    std::uint64_t next_order_ = 0;
    std::set<std::string> physical_keys_;
    std::set<std::string> physical_buttons_;
    std::set<std::string> target_held_;
    std::vector<std::string> target_from_keyboard_;
    std::atomic<int> probing_{0};

    // Profile switches arrive on a hook thread and are handed over on a thread of their own.
    std::mutex profile_mutex_;
    std::condition_variable profile_cv_;
    std::vector<int> profile_requests_;
    bool profile_worker_stop_ = false;
    std::thread profile_thread_;
    std::atomic<int> active_profile_{0};
    std::unique_ptr<engine::ForegroundProfileFollower> follower_;
    std::map<std::string, platform::NativeWindow> app_windows_;
    std::atomic<bool> plugged_{false};
};

} // namespace qs::simtool
