#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qs::emu {

struct EmulatorOptions {
    std::string feature_tokens = "SYNC SYNCID FAST CDIRECT RLOOP RFIN RFINACK STORE JIGGLE";
    char kind = 'R';                  // kind code carried in the identity line ('A' or 'R')
    std::string link_path;            // optional stable symlink to the pty slave
    std::filesystem::path store_file; // config store persisted here across restarts; empty = memory
    double report_interval_ms = 1.0;  // HID report pace; 0 = no pacing (benchmarks)
    std::size_t max_line_length = 256;       // longer lines are dropped whole
    std::size_t store_capacity = 512 * 1024; // payload characters the store accepts
    std::size_t config_chunk = 180;          // characters per CFGDATA line of a GETCFG answer
    bool config_single_line = false;         // answer GETCFG with one "CFG|..." line instead
};

// One entry of the command log. `line` is the received line as the board saw it (over-long lines
// are cut to their first bytes); `note` says why a line did nothing ("unknown command", ...).
// Lines starting with '#' are the board's own notices (store errors, dropped replies).
struct LoggedLine {
    double t = 0.0; // seconds on the steady clock, when the board started carrying it out
    std::string line;
    std::string note;
};

// Where typed, clicked and moved output goes. Every call is one HID report (a release-all of
// several keys is reported key by key but paced as one report). Called from the emulator's
// executor thread, never while an emulator lock is held, so a sink may query the emulator (but
// must not stop it: stop() waits for that very thread).
class HidSink {
public:
    virtual ~HidSink() = default;
    virtual void key(const std::string& key_name, bool down) = 0;
    virtual void button(char button /*'L','R','M'*/, bool down) = 0;
    virtual void wheel(int steps) = 0;
    virtual void move(int dx, int dy) = 0;
};

// A board that speaks the serial line protocol on a pseudo-terminal. The PC side opens
// port_path() like any serial port. Three threads: a reader that splits incoming bytes into lines
// and never waits on anything else, an executor that carries lines out in order at HID pace, and
// a writer that sends replies (with the configured delay and junk) so a slow PC never stalls the
// executor.
class BoardEmulator {
public:
    explicit BoardEmulator(EmulatorOptions options = {});
    ~BoardEmulator();
    BoardEmulator(const BoardEmulator&) = delete;
    BoardEmulator& operator=(const BoardEmulator&) = delete;

    // Powers the board up: loads the store, opens the pty, makes the link, starts the threads.
    // After stop() or unplug() it may be called again (a replug: a new pty, the link re-pointed).
    bool start();
    // Powers the board down: the port goes away, the loop and jiggle stop, every held key and
    // button is released into the sink (a vanished keyboard holds nothing), queued lines are lost.
    void stop();
    std::string port_path() const;  // link_path if set, else /dev/pts/N; empty when stopped
    std::string slave_path() const; // always the /dev/pts/N path; empty when stopped
    // Pulls the cable: closes the pty master, so the PC sees POLLHUP/EIO. Same as stop().
    void unplug();
    bool running() const;
    std::string last_error() const;    // why start() failed
    std::string identity_line() const; // the answer to "IDENTIFY"

    // Fault knobs; thread-safe, changeable at any time.
    void set_silent(bool);        // answers nothing at all (IDENTIFY included)
    void set_sync_replies(bool);  // false: never answers SYNC
    void set_error_replies(bool); // answers ERR|... / CFGERR|... where the protocol has one
    void set_reply_delay_ms(int); // delays every reply
    // Delays the reports of every line carried out, and so everything after them: a board whose
    // typing reaches the system late (a busy machine's USB stack, a board running behind).
    void set_hid_delay_ms(int);
    void set_junk_before_replies(std::string bytes); // written before every reply line
    // Writes bytes to the PC as they are, now (a boot banner, line noise), even when silent.
    void send_raw(std::string bytes);

    // nullptr: output goes nowhere. After return the old sink is never called again; a sink still
    // attached must outlive stop() (and the destructor), which release held keys into it.
    void set_hid_sink(HidSink*);
    // Called for every log entry as it is made (executor or reader thread, no lock held; the same
    // rule as for the sink: never stop the emulator from inside it).
    void set_line_observer(std::function<void(const LoggedLine&)> observer);

    std::vector<LoggedLine> command_log() const; // every received line, in order of execution
    void clear_log();
    // True as soon as a logged line starts with line_prefix (already logged ones count).
    bool wait_for_line(const std::string& line_prefix, double timeout_s) const;
    std::set<std::string> held_keys() const;
    std::set<char> held_buttons() const;
    bool repeat_loop_running() const;
    bool jiggle_running() const;
    std::optional<std::string> stored_config() const; // the stored payload text, if any
    int pointer_x() const; // sum of every relative move reported so far (the board's own view)
    int pointer_y() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What the emulator's link presents to a port scan (the ".port" file beside it): the USB ids
// and names a real board of `kind` ('A' Wicket, ATmega32U4; 'R' Corvid, RP2040) reports, so the
// program derives the kind from the port as it does for real hardware.
std::string port_description(char kind);

} // namespace qs::emu
