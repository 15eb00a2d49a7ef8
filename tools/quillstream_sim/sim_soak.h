#pragma once

#include "harness/sim_runner.h"
#include "model/macro_store.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace qs::simtool {

// One broken rule of "no stuck key, nothing lost", by its name in the output.
struct Violation {
    std::string name; // idle-holds-nothing, released-after-let-go, typing-once-in-order,
                      // threads-after-stop, hook-timeout, no-deadlock, no-crash
    std::string detail;
};

// What the invariants need to know of a macro file: the keys that are plain typing (mapped in
// no profile, played by no macro, no modifier and no profile F key), whose presses must reach
// the target once and in order.
std::set<std::string> ordinary_keys(const model::AppData& data);

// The runner's options for a macro file: the active profile armed, every profile switchable,
// the program's clock at `clock_rate` against real time.
SimRunner::Options runner_options_for(const model::AppData& data, const std::string& tokens,
                                      double clock_rate = 1.0);

// The rules checked once a run has come to rest (the caller settled it). `typed` is what the
// user typed on ordinary keys since the target's record was last cleared ("dn:a", "up:a");
// `after_stop` asks also that nothing runs any more, the last thing done being a stop of all
// macros. The rules about what is held apply only when no macro runs.
std::vector<Violation> check_at_rest(SimRunner& runner, const std::set<std::string>& ordinary,
                                     const std::vector<std::string>& typed, bool after_stop);

// "dn:a" / "up:a" words of the script's presses of ordinary keys, in order.
std::vector<std::string> typed_words(const std::vector<SimStep>& steps,
                                     const std::set<std::string>& ordinary);
// True when the last step that is not a pause stops all macros.
bool ends_with_stop(const std::vector<SimStep>& steps);

// A macro file with every macro type, key, combination and mouse triggers, on two profiles.
nlohmann::ordered_json generated_soak_macros();

// The words of `count` episodes of the soak's input for a seed: the same seed, the same words.
std::vector<std::string> soak_episodes(const model::AppData& data, std::uint64_t seed, bool calm,
                                       int count);

// Delta debugging: answers the shortest part of `words` (in order) found for which `shows`
// still holds, trying while `time_left`; counts the tries in `tries`.
std::vector<std::string>
reduce_script(std::vector<std::string> words,
              const std::function<bool(const std::vector<std::string>&)>& shows,
              const std::function<bool()>& time_left, int& tries);

struct SoakOptions {
    double seconds = 60;
    std::uint64_t seed = 1;
    std::string macros_path; // empty: generated
    std::string tokens = "SYNCID RLOOP RFIN RFINACK";
    // Where a violation's macro file and reduced script go; empty: a folder under the system's
    // temporary folder.
    std::filesystem::path out_dir;
    // The user's own keys stay clear of the board's output (no typing while a trigger is held
    // or a toggle may run, nor shortly after a trigger was let go).
    bool calm = false;
    // The program's clock against real time; below 1 its time windows (echo recognition
    // above all) last longer, as in the scenario tests, for a machine shared with others.
    double clock_rate = 0.25;
    // Hook passes over the time-out count as violations only in runs at least this long.
    double timing_gate_seconds = 600;
    // Busy threads for the whole run, as a game beside the program keeps every core busy. The
    // board stands for a microcontroller of its own: its threads are raised above the load
    // where the system allows it.
    int load_threads = 0;
    // The program's window takes keyboard Raw Input, which tells the user's keys from the
    // board's.
    bool raw_input = false;
};

// The seeded soak: plays generated input in episodes, checks the rules at every rest, reduces
// each violation to the shortest script that still shows it. Every violation counts, also one
// that a fresh run does not show again: a loaded machine is where the program is used, so a
// fault seen once under load is a fault (its script is recorded either way). Prints one summary
// line "soak: S steps, V violations, seed N". Answers 0 when nothing was violated, 1 otherwise,
// 2 when the simulation could not start.
int run_soak(const SoakOptions& options, std::ostream& out, std::ostream& err);

} // namespace qs::simtool
