/*
 * Plays seeded random input against a simulated board and checks at each rest that nothing is
 * stuck and typing arrived once, in order. A generator writes episodes of script words, which are
 * parsed and played on a long-lived SimRunner; the words since the last quiet rest form the
 * window. On a violation the window is replayed on fresh runners, shortened where it reproduces
 * and written out with a replay command, and the soak goes on with a new runner. A heartbeat and a
 * text prepared before each episode let a watchdog and a signal handler name the script on a hang
 * or crash.
 */
#include "quillstream_sim/sim_soak.h"

#include "harness/sim_board_link.h"
#include "input/output_echo_suppression.h"
#include "model/active_profile_macros.h"
#include "model/key_names.h"
#include "platform/process_info.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace qs::simtool {

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time neither ends a soak nor fires a time-out.
double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string underscored(std::string name)
{
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

std::string joined(const std::set<std::string>& names)
{
    std::string text = "[";
    for (const std::string& name : names) {
        text += (text.size() > 1 ? ", " : "") + name;
    }
    return text + "]";
}

// Joins at most count words, beginning at index from; the default count, the largest size_t, means
// up to the end. A from past the end gives an empty text.
std::string joined(const std::vector<std::string>& words, std::size_t from = 0,
                   std::size_t count = static_cast<std::size_t>(-1))
{
    std::string text;
    for (std::size_t i = from; i < words.size() && i - from < count; ++i) {
        text += (text.empty() ? "" : " ") + words[i];
    }
    return text;
}

// Copies the whole data so that active_profile_macros can be asked about any profile, not only the
// one the file marks active. index must be a valid profile.
model::AppData with_active(const model::AppData& data, std::size_t index)
{
    model::AppData copy = data;
    copy.active_profile_id = data.profiles[index].id;
    return copy;
}

// Keys a script may press that some layer could treat as more than typing.
const std::vector<std::string> TYPING_POOL = {"a", "s", "d", "f", "g", "h", "j", "k", "l",
                                              "u", "i", "o", "p", "n", "m", "b", "v", "c",
                                              "4", "5", "6", "7", "8", "9", "0"};

} // namespace

// Collects the keys that mappings and actions use, over all profiles and macros and not just the
// active ones, and keeps the rest of TYPING_POOL. If a macro plays "a", an "a" at the target could
// come from the user or from the macro, so it can't prove that typing arrived once.
std::set<std::string> ordinary_keys(const model::AppData& data)
{
    std::set<std::string> used;
    for (const model::ProfileModel& profile : data.profiles) {
        for (const auto& [key, id] : profile.mappings) {
            used.insert(model::normalize_key(key));
        }
    }
    for (const model::MacroModel& macro : data.macros) {
        for (const auto* track : {&macro.on_press, &macro.while_held, &macro.on_release}) {
            for (const model::ActionModel& action : *track) {
                if (!action.key.empty()) {
                    used.insert(model::normalize_key(action.key));
                }
            }
        }
    }
    std::set<std::string> out;
    for (const std::string& key : TYPING_POOL) {
        if (used.count(key) == 0) {
            out.insert(key);
        }
    }
    return out;
}

// Builds what a runner needs from the macro data: the active profile's macros, and beside them
// each profile's macros and apps, so that a run can switch. profiles and profile_apps must grow
// together, as one index stands for both.
SimRunner::Options runner_options_for(const model::AppData& data, const std::string& tokens,
                                      double clock_rate)
{
    SimRunner::Options options;
    options.clock_rate = clock_rate;
    options.macros = model::active_profile_macros(data);
    options.feature_tokens = tokens;
    for (std::size_t i = 0; i < data.profiles.size(); ++i) {
        options.profiles.push_back(model::active_profile_macros(with_active(data, i)));
        // The file's program links: a script's fg:NAME steps switch profiles as the window does.
        options.profile_apps.push_back(data.profiles[i].apps);
        // If no profile has the active id, active_profile keeps the default from Options.
        if (data.profiles[i].id == data.active_profile_id) {
            options.active_profile = static_cast<int>(i);
        }
    }
    return options;
}

std::vector<std::string> typed_words(const std::vector<SimStep>& steps,
                                     const std::set<std::string>& ordinary)
{
    // A key the user never pressed cannot be let go: its lone release is no typing.
    std::vector<std::string> out;
    // Keys now down. A press, a release and a second release of "k" give dn:k up:k; the last one
    // finds nothing to erase and is dropped.
    std::set<std::string> down;
    for (const SimStep& step : steps) {
        if (step.kind != SimStep::Kind::key || ordinary.count(step.name) == 0) {
            continue;
        }
        if (step.down) {
            down.insert(step.name);
        } else if (down.erase(step.name) == 0) {
            continue;
        }
        // Spelled like the target's events, so that check_at_rest can compare the two lists word
        // by word.
        out.push_back((step.down ? "dn:" : "up:") + underscored(step.name));
    }
    return out;
}

// Looks back past trailing waits, so "stop t:120" counts as ending with a stop; a script that is
// empty or holds only waits doesn't.
bool ends_with_stop(const std::vector<SimStep>& steps)
{
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (it->kind != SimStep::Kind::wait) {
            return it->kind == SimStep::Kind::stop;
        }
    }
    return false;
}

// Returns the rules broken at a rest, an empty list when there are none. typed must cover the same
// span as the runner's events. Typing is compared even while macros run; what is held is judged
// only when none does.
std::vector<Violation> check_at_rest(SimRunner& runner, const std::set<std::string>& ordinary,
                                     const std::vector<std::string>& typed, bool after_stop)
{
    std::vector<Violation> found;
    if (after_stop) {
        // Whatever a stop ends takes its release and clean-up; give it a generous while.
        const auto start = Clock::now();
        // Polls every 20 ms and leaves as soon as the macros are idle, so the full 3 s pass only
        // when something keeps running.
        while (!runner.macros_idle() && seconds_since(start) < 3.0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!runner.macros_idle()) {
            found.push_back({"threads-after-stop", "a macro or engine thread still runs 3 s after "
                                                   "the stop of all macros"});
        }
    }

    // Ordinary typing reaches the target once, in order, whatever else happens.
    std::vector<std::string> got;
    for (const SimEvent& e : runner.target_events()) {
        // Without a colon, find gives npos and colon + 1 wraps to 0, so verb and name are both the
        // whole text and the test on the verb drops the event.
        const std::size_t colon = e.text.find(':');
        const std::string verb = e.text.substr(0, colon);
        std::string name = e.text.substr(colon + 1);
        std::replace(name.begin(), name.end(), '_', ' ');
        // typed_words filters by the same set; with different sets the two lists would differ
        // without any lost key.
        if ((verb == "dn" || verb == "up") && ordinary.count(name) != 0) {
            got.push_back(e.text);
        }
    }
    // Presses in the user's order; releases once each (a release may overtake another key's
    // press on its way through the board, which loses nothing).
    const auto presses = [](const std::vector<std::string>& words) {
        std::vector<std::string> out;
        std::map<std::string, int> releases;
        for (const std::string& w : words) {
            if (w.rfind("dn:", 0) == 0) {
                out.push_back(w);
            } else {
                ++releases[w];
            }
        }
        // The map sorts the releases, so their order drops out while their number stays. Typed
        // dn:a dn:b up:a and received dn:a up:a dn:b both become dn:a dn:b up:ax1 and match; a
        // second release of "a" would give up:ax2 and differ.
        for (const auto& [w, n] : releases) {
            out.push_back(w + "x" + std::to_string(n));
        }
        return out;
    };
    if (presses(got) != presses(typed)) {
        // Finds the first word at which the lists differ and quotes up to eight words of each from
        // three words earlier: with i = 5 the message says word 6 and quotes from index 2.
        std::size_t i = 0;
        while (i < got.size() && i < typed.size() && got[i] == typed[i]) {
            ++i;
        }
        const std::size_t from = i > 3 ? i - 3 : 0;
        found.push_back(
            {"typing-once-in-order", "from typed word " + std::to_string(i + 1) +
                                         ": the user typed \"" + joined(typed, from, 8) +
                                         "\", the target got \"" + joined(got, from, 8) + "\""});
    }

    // What is held is only settled when nothing runs: a running macro may press at any moment.
    if (!runner.macros_idle()) {
        return found;
    }
    const std::set<std::string> user_keys = runner.physically_held_keys();
    const std::set<std::string> user_buttons = runner.physically_held_buttons();
    const std::set<std::string> board_keys = runner.board_held_keys();
    std::set<std::string> board_held = board_keys;
    for (const char b : runner.board_held_buttons()) {
        board_held.insert(b == 'L' ? "mouse left" : b == 'R' ? "mouse right" : "mouse middle");
    }
    const std::set<std::string> target = runner.target_held();
    // The sets above are read one after another. A macro that started in between could make them
    // disagree without a fault, so idleness is confirmed both before and after the reads.
    if (!runner.macros_idle()) {
        return found; // something started while we looked (a late trigger): no verdict
    }
    // Judged only when the user holds nothing, as a held key may rightly keep something down.
    if (user_keys.empty() && user_buttons.empty() && (!board_held.empty() || !target.empty())) {
        found.push_back({"idle-holds-nothing", "no macro runs and the user holds nothing, but "
                                               "the board holds " +
                                                   joined(board_held) + " and the target holds " +
                                                   joined(target)});
    }
    // Judged name by name, so it also works while the user holds other keys. A button is "mouse
    // left" at the target but "left" among the user's buttons, hence substr(6). If the target
    // holds x and nobody else holds anything, this rule and the one above both report.
    std::set<std::string> stuck;
    for (const std::string& name : target) {
        const bool user = user_keys.count(name) != 0 ||
                          (name.rfind("mouse ", 0) == 0 && user_buttons.count(name.substr(6)) != 0);
        if (!user && board_held.count(name) == 0) {
            stuck.insert(name);
        }
    }
    if (!stuck.empty()) {
        found.push_back({"released-after-let-go", "the target still holds " + joined(stuck) +
                                                      ", which neither the user nor the board "
                                                      "holds"});
    }
    return found;
}

// Builds the macro file for a soak that is given none. The ids come from a counter that starts
// afresh at each call, so two calls give equal files; a soak relies on this, as it runs on the
// result of one call and writes that of another for its replay command.
nlohmann::ordered_json generated_soak_macros()
{
    using nlohmann::ordered_json;
    auto action = [](const char* type, std::string key = "", int ms = 0, int x = 0, int y = 0,
                     const char* button = "left", int wheel = 0) {
        return ordered_json{{"action_type", type}, {"key", key},    {"ms", ms}, {"x", x}, {"y", y},
                            {"button", button},    {"wheel", wheel}};
    };
    int serial = 0;
    ordered_json macros = ordered_json::array();
    // Appends one macro and returns its id for the profile mappings. trigger_key stays empty, as
    // the mapping names the key; a standard_delay above 0 both sets the delay and turns it on.
    auto macro = [&](const char* name, const char* type, const char* modifier, ordered_json press,
                     ordered_json held, ordered_json release, bool jiggle = false,
                     int standard_delay = 0) {
        char id[64];
        std::snprintf(id, sizeof(id), "50a50000-0000-4000-8000-%012d", ++serial);
        macros.push_back(ordered_json{{"name", name},
                                      {"trigger_key", ""},
                                      {"macro_type", type},
                                      {"standard_delay_enabled", standard_delay > 0},
                                      {"standard_delay_ms", standard_delay},
                                      {"trigger_modifier", modifier},
                                      {"mouse_jiggle_enabled", jiggle},
                                      {"mouse_jiggle_interval_ms", 5},
                                      {"description", "soak"},
                                      {"id", id},
                                      {"on_press", std::move(press)},
                                      {"while_held", std::move(held)},
                                      {"on_release", std::move(release)}});
        return std::string(id);
    };
    using A = ordered_json::array_t;
    // The keys macros play (x y z 1 2 3 shift tab) are never typed by the soak's user.
    const std::string once_taps =
        macro("taps", "once", "",
              A{action("key_tap", "x"), action("delay", "", 30), action("key_down", "shift"),
                action("key_tap", "y"), action("key_up", "shift")},
              A{}, A{});
    const std::string repeat_one =
        macro("repeat", "repeat", "", A{}, A{action("key_tap", "1"), action("delay", "", 40)}, A{});
    const std::string toggle_two =
        macro("toggle", "toggle", "", A{}, A{action("key_tap", "2"), action("delay", "", 50)}, A{});
    // Holds shift from the press track to the release track: if the release were skipped, shift
    // would stay down and the rules on held keys would report it.
    const std::string sequence_shift =
        macro("sequence", "sequence", "", A{action("key_down", "shift")},
              A{action("key_tap", "z"), action("delay", "", 40)}, A{action("key_up", "shift")},
              false, 10);
    const std::string ctrl_once =
        macro("ctrl once", "once", "ctrl", A{action("key_tap", "3")}, A{}, A{});
    const std::string alt_repeat =
        macro("alt repeat", "repeat", "alt", A{},
              A{action("key_tap", "x"), action("delay", "", 50)}, A{}, true);
    const std::string middle_once = macro(
        "middle once", "once", "",
        A{action("wheel", "", 0, 0, 0, "left", 1), action("mouse_click", "", 0, 0, 0, "right")},
        A{}, A{});
    const std::string right_sequence =
        macro("right sequence", "sequence", "", A{action("mouse_down", "", 0, 0, 0, "left")},
              A{action("key_tap", "tab"), action("delay", "", 30)},
              A{action("mouse_up", "", 0, 0, 0, "left")});
    const std::string wheel_once =
        macro("wheel once", "once", "", A{action("key_tap", "y")}, A{}, A{});
    const std::string toggle_click =
        macro("toggle click", "toggle", "", A{},
              A{action("mouse_click", "", 0, 0, 0, "left"), action("delay", "", 60)}, A{});
    const std::string repeat_move = macro(
        "repeat move", "repeat", "", A{},
        A{action("key_tap", "3"), action("mouse_move_rel", "", 0, 5, 0), action("delay", "", 25)},
        A{});
    const std::string ctrl_sequence =
        macro("ctrl sequence", "sequence", "ctrl", A{action("key_down", "tab")},
              A{action("delay", "", 30)}, A{action("key_up", "tab")});

    auto profile = [](const char* id, const char* name,
                      std::vector<std::pair<std::string, std::string>> maps) {
        ordered_json mappings = ordered_json::object();
        for (auto& [key, macro_id] : maps) {
            mappings[key] = macro_id;
        }
        return ordered_json{{"id", id}, {"name", name}, {"mappings", mappings}};
    };
    ordered_json profiles = ordered_json::array();
    profiles.push_back(profile("default", "기본",
                               {{"f5", once_taps},
                                {"f6", repeat_one},
                                {"f7", toggle_two},
                                {"f8", sequence_shift},
                                {"q", ctrl_once},
                                {"e", alt_repeat},
                                {"mouse middle", middle_once},
                                {"mouse right", right_sequence},
                                {"wheel down", wheel_once}}));
    // Gives f5, f6, q and the middle button other macros than the first profile does, so a switch
    // changes what they do; f8 keeps its macro, and f9 is mapped only here.
    profiles.push_back(profile("soak-2", "둘째",
                               {{"f5", toggle_click},
                                {"f6", once_taps},
                                {"f9", repeat_move},
                                {"q", ctrl_sequence},
                                {"mouse middle", toggle_two},
                                {"f8", sequence_shift}}));
    return ordered_json{{"version", 2},
                        {"active_profile_id", "default"},
                        {"profiles", profiles},
                        {"macros", macros}};
}

namespace {

// What the generator knows of a macro file.
struct GenConfig {
    std::vector<std::string> typing;
    std::vector<std::string> key_triggers;                   // plain keys
    std::vector<std::pair<std::string, std::string>> combos; // modifier, key
    std::vector<std::string> buttons;                        // "middle", "right", "left"
    bool wheel_down = false;
    bool wheel_up = false;
    std::set<std::string> toggles; // trigger words of toggles in any profile ("f7", "md:middle")
    int profiles = 1;
    bool unhook = false;
    // The user's own keys stay clear of the board's output: none while a trigger is held or a
    // toggle may run, nor within CALM_MS after a trigger was let go.
    bool calm = false;
};

// Counted in script time, like script_ms_, not in real time.
constexpr int CALM_MS = 600;
// The shortest time from letting a key (or button) go to pressing it again.
constexpr long long SAME_KEY_GAP_MS = 60;

// "k:NAME" for d:/u: words, "b:NAME" for md:/mu: words, "" for anything else.
std::string held_name(const std::string& word)
{
    if (word.rfind("d:", 0) == 0 || word.rfind("u:", 0) == 0) {
        return "k:" + word.substr(2);
    }
    if (word.rfind("md:", 0) == 0 || word.rfind("mu:", 0) == 0) {
        return "b:" + word.substr(3);
    }
    return {};
}

// Gathers the triggers of all profiles, since the generator doesn't know which one is active. The
// sets drop duplicates and sort, so the lists, and with them what a seed gives, don't depend on
// the order of the mappings.
GenConfig gen_config(const model::AppData& data, bool calm)
{
    GenConfig config;
    config.calm = calm;
    const std::set<std::string> ordinary = ordinary_keys(data);
    config.typing.assign(ordinary.begin(), ordinary.end());
    std::set<std::string> keys;
    std::set<std::pair<std::string, std::string>> combos;
    std::set<std::string> buttons;
    for (std::size_t i = 0; i < data.profiles.size(); ++i) {
        for (const model::MacroModel& macro : model::active_profile_macros(with_active(data, i))) {
            const std::string& key = macro.trigger_key;
            // The word that note_trigger will count: "f7" for a key, "md:middle" for a button. The
            // spellings must match, or toggle_may_run would not know the trigger as a toggle.
            std::string word = key;
            if (key.rfind("mouse ", 0) == 0) {
                buttons.insert(key.substr(6));
                word = "md:" + key.substr(6);
            } else if (key == "wheel down") {
                config.wheel_down = true;
            } else if (key == "wheel up") {
                config.wheel_up = true;
            } else if (!macro.trigger_modifier.empty()) {
                combos.insert({macro.trigger_modifier, key});
            } else if (simlink::board_key_code(key)) {
                keys.insert(key);
            }
            if (macro.macro_type == model::MacroType::toggle) {
                config.toggles.insert(word);
            }
        }
    }
    config.key_triggers.assign(keys.begin(), keys.end());
    config.combos.assign(combos.begin(), combos.end());
    config.buttons.assign(buttons.begin(), buttons.end());
    // Kept within 1 to 12, as profile_switch turns it into F1 to F12: 15 profiles count as 12,
    // none as 1.
    config.profiles = std::max<int>(1, std::min<int>(12, static_cast<int>(data.profiles.size())));
    // The step for hooks that the system removes exists once the hook watchdog does.
    std::vector<SimStep> probe;
    // Asks the parser itself whether it knows the word; if not, one_action turns the rolls for it
    // into plain pauses.
    config.unhook = parse_sim_script("unhook", probe, nullptr);
    return config;
}

// Plausible input from a seed. Everything it writes follows from the seed alone (never from
// what a run did), so a seed always gives the same script.
class SoakGenerator {
public:
    SoakGenerator(std::uint64_t seed, GenConfig config) : rng_(seed), config_(std::move(config)) {}

    // One episode: a few actions, then everything let go, the board plugged back and answering
    // at once, and a stop of all macros when a toggle may still be on (or by chance).
    std::vector<std::string> episode()
    {
        // Only the words and the toggle presses start afresh. script_ms_, released_at_ and
        // calm_until_ carry over, so the gap between two presses of a key also holds across
        // episodes.
        words_.clear();
        toggle_presses_.clear();
        bool switched = false;
        const int actions = 3 + pick(10);
        for (int i = 0; i < actions; ++i) {
            switched |= action();
        }
        if (!plugged_) {
            wait(0, 300);
            add("plug");
            plugged_ = true;
        }
        if (slow_ > 0) {
            add("slow:0");
            slow_ = 0;
        }
        const bool toggle_on = toggle_may_run();
        wait(0, 200);
        // A profile switch forces the stop too; the one-in-five chance is drawn only when neither
        // reason applies.
        if (toggle_on || switched || chance(20)) {
            add("stop");
        }
        add("t:" + std::to_string(50 + pick(150)));
        return words_;
    }

private:
    // For n of 1 or less it answers 0 without drawing. The plain remainder gives the same choice
    // with any standard library, which a standard distribution doesn't promise. Adding, dropping
    // or reordering a draw changes what a seed gives from there on.
    int pick(int n) { return n <= 1 ? 0 : static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    template <typename T> const T& one_of(const std::vector<T>& items)
    {
        return items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))];
    }
    void add(std::string word)
    {
        // Nobody presses a key again within SAME_KEY_GAP_MS of letting it go.
        const std::string held = held_name(word);
        // A press that comes too early gets a pause put before it. Released at 1000 and pressed
        // again at 1020, a key needs 60 - 20 = 40 ms more, so "t:40" goes in and script_ms_
        // becomes 1060.
        if (!held.empty() && word[0] != 'u' && word.rfind("mu:", 0) != 0) {
            const auto last = released_at_.find(held);
            if (last != released_at_.end() && script_ms_ - last->second < SAME_KEY_GAP_MS) {
                const int gap = static_cast<int>(SAME_KEY_GAP_MS - (script_ms_ - last->second));
                words_.push_back("t:" + std::to_string(gap));
                script_ms_ += gap;
            }
        } else if (!held.empty()) {
            released_at_[held] = script_ms_;
        }
        words_.push_back(std::move(word));
    }
    void wait_ms(int ms)
    {
        add("t:" + std::to_string(ms));
        script_ms_ += ms;
    }
    void wait(int low, int high) { wait_ms(low + pick(high - low + 1)); }
    void tap(const std::string& key, int low, int high)
    {
        add("d:" + key);
        wait(low, high);
        add("u:" + key);
    }
    void note_trigger(const std::string& word) { ++toggle_presses_[word]; }
    // A trigger let go: its macro's output ends some time after.
    void trigger_released() { calm_until_ = script_ms_ + CALM_MS; }
    // An odd number of presses may have left a toggle on: "f7" pressed once may be running,
    // pressed twice it is off again. The toggles of all profiles count, so true means that one may
    // run, not that it does.
    bool toggle_may_run() const
    {
        for (const auto& [trigger, presses] : toggle_presses_) {
            if (presses % 2 == 1 && config_.toggles.count(trigger) != 0) {
                return true;
            }
        }
        return false;
    }
    // In calm runs: false when the user's own keys must wait (a toggle may run); otherwise
    // waits out the end of the last trigger's output.
    bool calm_for_keys()
    {
        // Outside calm runs this neither waits nor refuses. In a calm run a possible toggle is
        // refused outright, since no pause would end it, and the caller leaves its keys out.
        if (!config_.calm) {
            return true;
        }
        if (toggle_may_run()) {
            return false;
        }
        if (script_ms_ < calm_until_) {
            wait_ms(static_cast<int>(calm_until_ - script_ms_));
        }
        return true;
    }

    // Typing with rollover: a key goes down before the last one comes up.
    void typing()
    {
        if (!calm_for_keys()) {
            return wait(50, 300);
        }
        std::vector<std::string> down;
        const int count = 2 + pick(8);
        for (int i = 0; i < count; ++i) {
            std::string key = one_of(config_.typing);
            // A key still down can't be pressed again; the draw is lost, so fewer than count keys
            // may be typed.
            if (std::find(down.begin(), down.end(), key) != down.end()) {
                continue;
            }
            add("d:" + key);
            down.push_back(key);
            wait(0, 40);
            // At most two keys stay down when the next one is pressed: a third forces a release,
            // below that a 60 % chance decides. Four times in five the oldest key goes, otherwise
            // the newest, so releases also come out of press order.
            while (!down.empty() && (down.size() > 2 || chance(60))) {
                const std::size_t which = chance(80) ? 0 : down.size() - 1;
                add("u:" + down[which]);
                down.erase(down.begin() + static_cast<std::ptrdiff_t>(which));
                wait(0, 30);
            }
        }
        for (const std::string& key : down) {
            add("u:" + key);
            wait(0, 20);
        }
    }

    // Presses a mapped key, briefly for 5 to 150 ms or held for 100 to 1400 ms. While it is held
    // an ordinary key may be tapped as well, which puts typing beside a running macro; calm runs
    // leave that out.
    void key_trigger(bool hold)
    {
        if (config_.key_triggers.empty()) {
            return typing();
        }
        const std::string key = one_of(config_.key_triggers);
        note_trigger(key);
        add("d:" + key);
        if (hold) {
            wait(100, 700);
            if (chance(40) && !config_.typing.empty() && !config_.calm) {
                tap(one_of(config_.typing), 10, 60);
            }
            wait(0, 700);
        } else {
            wait(5, 150);
        }
        add("u:" + key);
        trigger_released();
    }

    void overlapping_triggers()
    {
        // A trigger key not mapped in the active profile is typing the board does for the user.
        if (config_.key_triggers.size() < 2 || config_.calm) {
            return key_trigger(false);
        }
        const std::string a = one_of(config_.key_triggers);
        std::string b = one_of(config_.key_triggers);
        // The same key can't be down twice, so an equal draw becomes one held trigger.
        if (a == b) {
            return key_trigger(true);
        }
        note_trigger(a);
        note_trigger(b);
        add("d:" + a);
        wait(10, 200);
        add("d:" + b);
        wait(10, 300);
        const bool a_first = chance(50);
        add("u:" + (a_first ? a : b));
        wait(0, 200);
        add("u:" + (a_first ? b : a));
        trigger_released();
    }

    void combination()
    {
        if (!calm_for_keys()) {
            return wait(50, 300);
        }
        // Six in ten use a mapped combination if there is one; the rest press ctrl or alt with an
        // ordinary key and count as no trigger.
        const bool combo = !config_.combos.empty() && chance(60);
        std::string modifier = chance(50) ? "ctrl" : "alt";
        std::string key = config_.typing.empty() ? "a" : one_of(config_.typing);
        if (combo) {
            std::tie(modifier, key) = one_of(config_.combos);
            note_trigger(key);
        }
        add("d:" + modifier);
        wait(0, 60);
        add("d:" + key);
        wait(10, chance(30) ? 600 : 120);
        if (chance(30)) {
            add("u:" + modifier); // the modifier let go first
            wait(0, 60);
            add("u:" + key);
        } else {
            add("u:" + key);
            wait(0, 60);
            add("u:" + modifier);
        }
        if (combo) {
            trigger_released();
        }
    }

    void mouse()
    {
        const int choice = pick(4);
        if (choice == 0 && (config_.wheel_down || config_.wheel_up || chance(50))) {
            const int notches = 1 + pick(4);
            const std::string word = chance(50) ? "wd" : "wu";
            for (int i = 0; i < notches; ++i) {
                add(word);
                wait(10, 80);
            }
            trigger_released();
            return;
        }
        std::string button = "left";
        // Choice 1 is a left click that isn't counted as a trigger; the other choices press a
        // mapped button when there is one.
        if (choice != 1 && !config_.buttons.empty()) {
            button = one_of(config_.buttons);
            note_trigger("md:" + button);
        }
        add("md:" + button);
        wait(10, chance(40) ? 700 : 120);
        add("mu:" + button);
        trigger_released();
    }

    // Win with F1 selects the first profile, with F2 the second; prelude() writes the same
    // combination. It answers true even if the profile drawn is already active, as the generator
    // doesn't know which one is.
    bool profile_switch()
    {
        if (!calm_for_keys()) {
            wait(50, 300);
            return false;
        }
        const int f = 1 + pick(config_.profiles);
        add("d:win");
        wait(5, 40);
        tap("f" + std::to_string(f), 10, 80);
        wait(0, 40);
        add("u:win");
        wait(150, 300);
        return true;
    }

    // One action; true when it may have switched the profile.
    bool action()
    {
        // Calm: every action starts once the board's output of the last one (its macros, or
        // the user's typing that the board does) has ended, so that no stop, refresh or cable
        // pull empties the echo expectations of output still on its way.
        if (config_.calm && script_ms_ < calm_until_) {
            wait_ms(static_cast<int>(calm_until_ - script_ms_));
        }
        const bool switched = one_action();
        // Set after any action, not only after a trigger, so the next one starts at least CALM_MS
        // later in script time.
        if (config_.calm) {
            calm_until_ = script_ms_ + CALM_MS;
        }
        return switched;
    }

    // One roll out of 100 picks the action. The bounds are running totals: typing has 26 in 100, a
    // short trigger 12, a held one 8, and what is left over is a pause. Moving one bound changes
    // the share of its neighbour too.
    bool one_action()
    {
        const int roll = pick(100);
        if (roll < 26) {
            typing();
        } else if (roll < 38) {
            key_trigger(false);
        } else if (roll < 46) {
            key_trigger(true);
        } else if (roll < 51) {
            overlapping_triggers();
        } else if (roll < 60) {
            combination();
        } else if (roll < 69) {
            mouse();
        } else if (roll < 72) {
            if (calm_for_keys()) {
                tap("win", 10, 80);
            }
        } else if (roll < 75) {
            return profile_switch();
        } else if (roll < 78) {
            add("stop");
            // The stop ends running toggles, so their presses are counted from zero again.
            toggle_presses_.clear();
            trigger_released();
        } else if (roll < 81) {
            add("refresh");
        } else if (roll < 85) {
            if (plugged_) {
                add("unplug");
                plugged_ = false;
            } else {
                add("plug");
                plugged_ = true;
            }
        } else if (roll < 89) {
            static const int delays[] = {0, 20, 80, 250, 600};
            slow_ = delays[pick(5)];
            add("slow:" + std::to_string(slow_));
        } else if (roll < 91 && config_.unhook) {
            add("unhook");
        } else {
            wait(20, 400);
        }
        return false;
    }

    std::mt19937_64 rng_;
    GenConfig config_;
    std::vector<std::string> words_;
    std::map<std::string, int> toggle_presses_;
    std::map<std::string, long long> released_at_; // by held_name, in script time
    long long script_ms_ = 0;                      // the script's own time: the sum of its pauses
    long long calm_until_ = 0;                     // calm runs: the user's keys wait until then
    bool plugged_ = true;
    int slow_ = 0;
};

} // namespace

// words must already show the fault, as it isn't tried here; the result then still shows it, since
// words is replaced only by a list for which shows answered true. time_left is asked between
// tries, so a try under way is finished. tries is counted up, not reset.
std::vector<std::string>
reduce_script(std::vector<std::string> words,
              const std::function<bool(const std::vector<std::string>&)>& shows,
              const std::function<bool()>& time_left, int& tries)
{
    // Delta debugging: drop ever smaller slices of the script while the fault still shows.
    std::size_t parts = 2;
    while (words.size() >= 2 && time_left()) {
        // Rounded up, so that the slices cover the whole list: 5 words in 2 parts give slices of 3
        // and 2.
        const std::size_t chunk = (words.size() + parts - 1) / parts;
        bool smaller = false;
        for (std::size_t start = 0; start < words.size() && time_left(); start += chunk) {
            std::vector<std::string> rest(words.begin(),
                                          words.begin() + static_cast<std::ptrdiff_t>(start));
            rest.insert(rest.end(),
                        words.begin() +
                            static_cast<std::ptrdiff_t>(std::min(words.size(), start + chunk)),
                        words.end());
            ++tries;
            if (!rest.empty() && shows(rest)) {
                // Starts again from the front with the shorter list. One part fewer keeps the
                // slices as long as before: 8 words in 4 parts, less one slice of 2, are 6 words
                // in 3 parts.
                words = std::move(rest);
                parts = std::max<std::size_t>(parts - 1, 2);
                smaller = true;
                break;
            }
        }
        if (!smaller) {
            // With as many parts as words each slice was a single word, so no word can go alone.
            // Otherwise the slices are made about half as long.
            if (parts >= words.size()) {
                break;
            }
            parts = std::min(words.size(), parts * 2);
        }
    }
    return words;
}

// Gives the words of the first count episodes, the same ones a soak with this seed, data and calm
// setting generates, but without the preludes a soak puts before its windows.
std::vector<std::string> soak_episodes(const model::AppData& data, std::uint64_t seed, bool calm,
                                       int count)
{
    SoakGenerator generator(seed, gen_config(data, calm));
    std::vector<std::string> words;
    for (int i = 0; i < count; ++i) {
        const std::vector<std::string> episode = generator.episode();
        words.insert(words.end(), episode.begin(), episode.end());
    }
    return words;
}

namespace {

// A parse error here means that the generator and the parser disagree; the throw ends the soak
// with exit code 2 and is not counted as a violation.
std::vector<SimStep> parse_words(const std::vector<std::string>& words)
{
    std::vector<SimStep> steps;
    std::string error;
    if (!parse_sim_script(joined(words), steps, &error)) {
        throw std::runtime_error("the soak wrote a bad script: " + error);
    }
    return steps;
}

// Tells whether a shortened script is still something the soak's user could do. "d:a t:10 u:a t:30
// d:a t:10 u:a" fails: the key comes back 30 ms after its release, below the gap of 60, as happens
// when a reduction drops a pause.
bool well_formed(const std::vector<std::string>& words)
{
    std::set<std::string> held;
    std::map<std::string, long long> released_at;
    long long script_ms = 0;
    for (const std::string& w : words) {
        if (w.rfind("t:", 0) == 0) {
            script_ms += std::atoi(w.c_str() + 2);
            continue;
        }
        const std::string name = held_name(w);
        if (!name.empty()) {
            const bool press = w[0] == 'd' || w.rfind("md:", 0) == 0;
            const auto last = released_at.find(name);
            if (press && last != released_at.end() && script_ms - last->second < SAME_KEY_GAP_MS) {
                return false; // faster than anybody types the same key twice
            }
            if (!press) {
                released_at[name] = script_ms;
            }
        }
        const std::size_t colon = w.find(':');
        const std::string verb = w.substr(0, colon == std::string::npos ? 0 : colon);
        if (verb == "d" || verb == "md") {
            // The verb is part of the entry, which keeps a key and a button of the same name
            // apart; insert fails on a second press while the first is still down.
            if (!held.insert(w.substr(colon + 1) + verb).second) {
                return false;
            }
        } else if (verb == "u" || verb == "mu") {
            if (held.erase(w.substr(colon + 1) + (verb == "u" ? "d" : "md")) == 0) {
                return false;
            }
        }
    }
    // With something still down at the end, check_at_rest would pass over the idle-holds-nothing
    // rule.
    return held.empty();
}

// The watchdog on the soak itself, and what a crash leaves behind.
std::atomic<double> g_heartbeat{0};
// A fixed array filled before an episode plays, so the signal handler need not build the script
// itself. Replays don't refill it: a crash or hang during a reduction prints the whole window.
char g_crash_text[65536];

double steady_now()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Has to be called more often than every 90 s while the soak works, or the watchdog in run() ends
// the program.
void beat()
{
    g_heartbeat.store(steady_now());
}

// Leaves through _Exit, which runs no destructors on a state that has just crashed. g_crash_text
// already ends with the summary line, so the output closes like that of a finished soak.
extern "C" void on_fatal_signal(int sig)
{
    char head[96];
    const int n = std::snprintf(
        head, sizeof(head), "soak: violation no-crash: signal %d while this script ran:\n", sig);
    if (n > 0) {
        (void)!::write(STDOUT_FILENO, head, static_cast<std::size_t>(n));
    }
    (void)!::write(STDOUT_FILENO, g_crash_text, std::strlen(g_crash_text));
    std::_Exit(1);
}

void set_crash_text(const std::string& script, std::size_t steps, int violations,
                    std::uint64_t seed)
{
    // violations + 1 counts the crash or hang for which this text would be printed.
    std::string text = script + "\nsoak: " + std::to_string(steps) + " steps, " +
                       std::to_string(violations + 1) + " violations, seed " +
                       std::to_string(seed) + "\n";
    // Keeps the end of a long text, so the latest steps and the summary survive: 70000 characters
    // lose the first 4465, which leaves 65535 and room for the closing zero byte.
    if (text.size() >= sizeof(g_crash_text)) {
        text = text.substr(text.size() - sizeof(g_crash_text) + 1);
    }
    std::memcpy(g_crash_text, text.c_str(), text.size() + 1);
}

class Soak {
public:
    // ordinary_ and generator_ are built from the member data_, as the parameter has been moved
    // from by then; data_ must stay declared before them.
    Soak(const SoakOptions& options, model::AppData data, std::string macros_path,
         std::ostream& out, std::ostream& err)
        : options_(options), data_(std::move(data)), macros_path_(std::move(macros_path)),
          out_(out), err_(err), ordinary_(ordinary_keys(data_)),
          generator_(options.seed, gen_config(data_, options.calm))
    {}

    int run();

private:
    struct Rest {
        std::vector<Violation> violations;
    };
    std::unique_ptr<SimRunner> fresh_runner();
    // The profile prelude that puts a fresh run where the soak's run stood.
    std::vector<std::string> prelude(int profile) const;
    // Plays words on a fresh run and checks it as `quillstream-sim --check` does.
    std::vector<Violation> replay(const std::vector<std::string>& words);
    bool reproduces(const std::vector<std::string>& words, const std::string& name);
    std::vector<std::string> reduce(std::vector<std::string> words, const std::string& name,
                                    double deadline, int& tries);
    void report(const Violation& v, const std::vector<std::string>& window);
    std::filesystem::path out_dir();

    SoakOptions options_;
    model::AppData data_;
    std::string macros_path_; // empty until written, for a generated file
    std::ostream& out_;
    std::ostream& err_;
    std::set<std::string> ordinary_;
    SoakGenerator generator_;
    std::size_t steps_ = 0;
    int violations_ = 0;
    // Reductions begun, at most 3 in a soak, whether or not the fault came back.
    int reduced_ = 0;
    // Kinds that did reproduce and were reduced.
    std::set<std::string> reduced_names_;
    std::filesystem::path out_dir_;
};

// The soak's own runs and its replays are both built here, so they share macros, tokens, clock
// rate and raw input. A failed start throws, which ends the soak through run_soak.
std::unique_ptr<SimRunner> Soak::fresh_runner()
{
    SimRunner::Options runner_options =
        runner_options_for(data_, options_.tokens, options_.clock_rate);
    runner_options.raw_input = options_.raw_input;
    auto runner = std::make_unique<SimRunner>(std::move(runner_options));
    std::string error;
    if (!runner->start(&error)) {
        throw std::runtime_error("cannot start the simulation: " + error);
    }
    return runner;
}

// The index counts from 0 and the function keys from F1: profile 1 gives "d:win t:20 d:f2 t:40
// u:f2 u:win t:250", profile 0 gives nothing.
std::vector<std::string> Soak::prelude(int profile) const
{
    if (profile == 0) {
        return {};
    }
    const std::string f = "f" + std::to_string(profile + 1);
    return {"d:win", "t:20", "d:" + f, "t:40", "u:" + f, "u:win", "t:250"};
}

std::vector<Violation> Soak::replay(const std::vector<std::string>& words)
{
    const std::vector<SimStep> steps = parse_words(words);
    auto runner = fresh_runner();
    // Played one by one, not as a list, so the heartbeat moves after each step and a long replay
    // isn't taken for a deadlock.
    for (const SimStep& step : steps) {
        runner->play({step});
        beat();
    }
    runner->settle(250, 8.0);
    beat();
    std::vector<Violation> found =
        check_at_rest(*runner, ordinary_, typed_words(steps, ordinary_), ends_with_stop(steps));
    // The runner is new, so any overrun belongs to this replay. The detail stays empty, as
    // reproduces() looks only at names.
    if (runner->hook_overruns() > 0) {
        found.push_back({"hook-timeout", ""});
    }
    beat();
    return found;
}

// True when a fresh run breaks the rule of this name; other violations don't count, so a reduction
// can't drift to another kind. Malformed scripts are turned away before a runner is built.
bool Soak::reproduces(const std::vector<std::string>& words, const std::string& name)
{
    // A reduction stays within what the soak's user does: nothing let go before it was
    // pressed, nothing pressed twice, everything let go by the end.
    if (!well_formed(words)) {
        return false;
    }
    for (const Violation& v : replay(words)) {
        if (v.name == name) {
            return true;
        }
    }
    return false;
}

// Works in two passes, slices through reduce_script and then single words. words must already
// reproduce name, and both passes keep that. Once deadline, a steady_now() time, has passed no new
// try starts and the shortest script so far is returned.
std::vector<std::string> Soak::reduce(std::vector<std::string> words, const std::string& name,
                                      double deadline, int& tries)
{
    const auto shows = [&](const std::vector<std::string>& w) { return reproduces(w, name); };
    const auto time_left = [&] { return steady_now() < deadline; };
    words = reduce_script(std::move(words), shows, time_left, tries);
    // Slices rarely keep a press with its release; now one step at a time, a press together
    // with its release.
    bool smaller = true;
    // Goes round until a whole pass removes nothing, as dropping one word can make another
    // needless.
    while (smaller && time_left()) {
        smaller = false;
        for (std::size_t i = 0; i < words.size() && time_left(); ++i) {
            const std::string& w = words[i];
            const bool press = w.rfind("d:", 0) == 0 || w.rfind("md:", 0) == 0;
            const bool release = w.rfind("u:", 0) == 0 || w.rfind("mu:", 0) == 0;
            // A release goes only with its press: removed alone it would leave the key down, and
            // well_formed would refuse the rest.
            if (release) {
                continue;
            }
            std::vector<std::string> rest = words;
            if (press) {
                const std::string up = (w[0] == 'm' ? "mu:" : "u:") + w.substr(w.find(':') + 1);
                // The first matching release after the press is the one that ends it, since a key
                // isn't pressed twice while down.
                const auto match =
                    std::find(rest.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest.end(), up);
                if (match != rest.end()) {
                    rest.erase(match);
                }
            }
            // The release lies behind i, so erasing it first has left this index valid.
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
            ++tries;
            if (!rest.empty() && shows(rest)) {
                words = std::move(rest);
                smaller = true;
                // The next word has moved to index i, so the step is taken back. At i = 0 the
                // unsigned value wraps, and ++i brings it to 0 again.
                --i;
            }
        }
    }
    return words;
}

// Made at first use and then kept, so a soak without violations creates no folder. The seed and
// process id in the default name keep soaks that run side by side apart.
std::filesystem::path Soak::out_dir()
{
    if (out_dir_.empty()) {
        out_dir_ = options_.out_dir;
        if (out_dir_.empty()) {
            out_dir_ = std::filesystem::temp_directory_path() /
                       ("quillstream-soak-" + std::to_string(options_.seed) + "-" +
                        std::to_string(::getpid()));
        }
        std::filesystem::create_directories(out_dir_);
    }
    return out_dir_;
}

// Prints the violation, shortens its script if it can, and writes the script to a file together
// with a command that plays it. When nothing is reduced the script is the whole window.
void Soak::report(const Violation& v, const std::vector<std::string>& window)
{
    out_ << "soak: violation " << v.name << " at step " << steps_ << ": " << v.detail << "\n";
    // Generated macros exist only in memory up to here. The replay command needs a path, so they
    // are written once and the path is kept for later reports.
    if (macros_path_.empty()) {
        macros_path_ = (out_dir() / "macros.json").string();
        std::string error;
        model::MacroStore::write_json_atomic(macros_path_, generated_soak_macros(), &error);
    }
    std::vector<std::string> script = window;
    std::string how = "not reduced";
    const bool timing = v.name == "hook-timeout";
    // A kind that didn't reproduce isn't in reduced_names_, so it may be tried again while
    // reduced_ is below 3.
    if (!timing && reduced_names_.count(v.name) == 0 && reduced_ < 3) {
        // Each kind of violation is reduced once; a long reduction must not eat the soak.
        ++reduced_;
        // Half the soak, but between 60 and 300 s: a soak of 30 s gets 60, one of 400 s gets 200,
        // one of an hour 300. The first replays are paid from this budget; the five at the end are
        // not.
        const double budget = std::clamp(options_.seconds / 2, 60.0, 300.0);
        const double deadline = steady_now() + budget;
        int first = 0;
        // A fault that hangs on timing may not show in each run, so it gets three chances; first
        // == 3 means that all failed.
        for (; first < 3; ++first) {
            if (reproduces(window, v.name)) {
                break;
            }
        }
        if (first == 3) {
            how = "did not reproduce in 3 fresh runs; not reduced";
        } else {
            int tries = 0;
            script = reduce(window, v.name, deadline, tries);
            int again = 0;
            constexpr int REPLAYS = 5;
            for (int i = 0; i < REPLAYS; ++i) {
                again += reproduces(script, v.name) ? 1 : 0;
            }
            reduced_names_.insert(v.name);
            how = "reduced from " + std::to_string(window.size()) + " to " +
                  std::to_string(script.size()) + " steps in " + std::to_string(tries) +
                  " tries; reproduces " + std::to_string(again) + "/" + std::to_string(REPLAYS) +
                  " fresh runs";
        }
    }
    const std::filesystem::path file =
        out_dir() / ("violation-" + std::to_string(violations_) + "-" + v.name + ".txt");
    {
        std::ofstream f(file);
        f << joined(script) << "\n";
    }
    out_ << "soak: script (" << how << "): " << joined(script) << "\n";
    out_ << "soak: replay: quillstream-sim --macros " << macros_path_ << " --clock-rate "
         << options_.clock_rate << (options_.raw_input ? " --raw-input" : "") << " --check "
         << file.string() << "\n";
    // Sent out now, since a later crash or hang leaves through _Exit, which need not flush
    // streams.
    out_.flush();
}

// How late the soak's own threads wake: on a starved machine the board's echoes come back later
// than the program's echo recognition waits for, which no program could tell from a fault.
class LatenessProbe {
public:
    LatenessProbe()
        : thread_([this] {
              // Sleeps 2 ms over and over and measures the excess: waking after 7 ms counts as 5
              // ms late.
              while (!stop_.load()) {
                  const auto before = Clock::now();
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  const double late = seconds_since(before) * 1000.0 - 2.0;
                  double seen = worst_.load();
                  // Raises worst_ to late unless it is that high already. A failed exchange loads
                  // the current value into seen, so a take() in between is noticed and the test
                  // made again.
                  while (late > seen && !worst_.compare_exchange_weak(seen, late)) {
                  }
              }
          })
    {}
    ~LatenessProbe()
    {
        stop_ = true;
        thread_.join();
    }
    // The worst lateness in ms since the last call.
    double take() { return worst_.exchange(0.0); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> worst_{0.0};
    // Declared last, so that stop_ and worst_ are initialised before the thread starts to read
    // them.
    std::thread thread_;
};

// Busy threads for the run. The board's threads (named "qs-board-…", made afresh for every
// fresh run) are raised above them as they appear, where the system lets this process raise a
// thread's priority.
class CpuLoad {
public:
    static constexpr int BOARD_NICE = -10;

    // With 0 threads nothing starts, not even the raiser, and the destructor finds nothing to
    // join.
    explicit CpuLoad(int threads)
    {
        if (threads <= 0) {
            return;
        }
        for (int i = 0; i < threads; ++i) {
            hogs_.emplace_back([this] {
                platform::set_current_thread_name("qs-soak-load");
                std::uint64_t spins = 0;
                while (!stop_.load(std::memory_order_relaxed)) {
                    spins = spins * 6364136223846793005ULL + 1;
                }
                // Using the result keeps the compiler from dropping the loop's arithmetic.
                sink_.fetch_add(spins, std::memory_order_relaxed);
            });
        }
        raiser_ = std::thread([this] {
            while (!stop_.load()) {
                raise_board_threads();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~CpuLoad()
    {
        stop_ = true;
        for (std::thread& t : hogs_) {
            t.join();
        }
        if (raiser_.joinable()) {
            raiser_.join();
        }
    }
    int raised() const { return raised_.load(); }
    int refused() const { return refused_.load(); }

private:
    void raise_board_threads()
    {
        std::error_code ec;
        // Linux lists the threads of a process here, one folder for each thread id. If the folder
        // can't be opened, ec takes the error and the loop has nothing to visit.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
            const std::string name = entry.path().filename().string();
            const long tid = std::strtol(name.c_str(), nullptr, 10);
            if (tid <= 0 || seen_.count(tid) != 0) {
                continue;
            }
            std::ifstream comm(entry.path() / "comm");
            std::string thread_name;
            std::getline(comm, thread_name);
            // Not remembered in seen_, because a thread may get its name only later and has to be
            // looked at again.
            if (thread_name.rfind("qs-board-", 0) != 0) {
                continue;
            }
            // Remembered before the attempt, so a thread counts once, as raised or refused, and a
            // refusal isn't repeated every 20 ms.
            seen_.insert(tid);
            if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), BOARD_NICE) == 0) {
                ++raised_;
            } else {
                ++refused_;
            }
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sink_{0};
    std::atomic<int> raised_{0};
    std::atomic<int> refused_{0};
    std::set<long> seen_; // raiser thread only
    std::vector<std::thread> hogs_;
    std::thread raiser_;
};

// Alternates episode, settling and check until the time is up. The time is asked only between
// episodes, so the last episode and a reduction after it may run past the end. Answers 0 without
// violations, otherwise 1.
int Soak::run()
{
    const auto start = Clock::now();
    // Set before the watchdog starts: the initial 0 could look like a heartbeat long past the
    // limit.
    beat();
    std::atomic<bool> done{false};
    CpuLoad load(options_.load_threads);
    LatenessProbe lateness;
    // The program's echo window, in real time at the run's clock rate.
    const double starved_ms =
        input::keyboard_output_ignore_consume_seconds * 1000.0 / options_.clock_rate;
    std::thread watchdog([&] {
        constexpr double LIMIT = 90.0;
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // done is read again after the sleep, so that a soak that ended meanwhile isn't
            // reported as hung.
            if (!done.load() && steady_now() - g_heartbeat.load() > LIMIT) {
                std::fprintf(stdout,
                             "soak: violation no-deadlock: no step finished for %.0f s; the "
                             "script since the last rest:\n%s",
                             LIMIT, g_crash_text);
                std::fflush(stdout);
                std::_Exit(1);
            }
        }
    });

    // Joins the watchdog on a throw as well as on a return; destroying a std::thread that wasn't
    // joined would terminate the program. runner is declared later and so is destroyed first,
    // which keeps the watchdog on guard while it shuts down.
    struct JoinAtEnd {
        std::atomic<bool>& done;
        std::thread& thread;
        ~JoinAtEnd()
        {
            done = true;
            thread.join();
        }
    } join_at_end{done, watchdog};

    std::unique_ptr<SimRunner> runner = fresh_runner();
    std::vector<std::string> window; // since the last rest at which everything was clean
    int window_profile = 0;
    std::vector<std::string> typed;
    int overruns_seen = 0;
    int hook_overruns = 0;
    double next_progress = 60;
    // False when macros still ran at the last rest. The window then goes on growing, so a later
    // violation is reported with everything that may have led to it.
    bool clean = true;
    while (seconds_since(start) < options_.seconds) {
        if (clean) {
            window.clear();
            // The soak's run may have switched profiles by now, but a replay begins afresh, so the
            // window opens with the words that lead to the current profile.
            window_profile = runner->active_profile();
            for (const std::string& w : prelude(window_profile)) {
                window.push_back(w);
            }
        }
        const std::vector<std::string> episode = generator_.episode();
        window.insert(window.end(), episode.begin(), episode.end());
        // Written before the first step plays, so that a crash in any step of this episode finds
        // its script.
        set_crash_text(joined(window), steps_, violations_, options_.seed);
        const std::vector<SimStep> steps = parse_words(episode);
        // Throws away what was measured before the episode, such as during a report.
        lateness.take();
        for (const SimStep& step : steps) {
            runner->play({step});
            ++steps_;
            beat();
        }
        const std::vector<std::string> now_typed = typed_words(steps, ordinary_);
        typed.insert(typed.end(), now_typed.begin(), now_typed.end());
        runner->settle(250, 6.0);
        beat();
        std::vector<Violation> found =
            check_at_rest(*runner, ordinary_, typed, ends_with_stop(steps));
        const int overruns = runner->hook_overruns();
        // The runner's count is taken as a running total: 3 seen before and 5 now make 2 new ones.
        if (overruns > overruns_seen) {
            hook_overruns += overruns - overruns_seen;
            out_ << "soak: hook-timeout: " << overruns - overruns_seen
                 << " hook call(s) overran the time-out by step " << steps_ << "\n";
            overruns_seen = overruns;
            // In a shorter soak an overrun is printed and counted but is no violation.
            if (options_.seconds >= options_.timing_gate_seconds) {
                found.push_back({"hook-timeout", "a hook call overran the hook time-out"});
            }
        }
        const double late_ms = lateness.take();
        if (!found.empty()) {
            for (Violation v : found) {
                // The echo window is stretched by the clock rate: at 0.25 a window of 0.1 s would
                // last 400 ms of real time. Only a wake-up at least that late earns the note.
                if (late_ms >= starved_ms && v.name != "hook-timeout") {
                    // Counted all the same: the program must hold on a starved machine.
                    v.detail += " (the soak's threads woke up to " +
                                std::to_string(static_cast<long>(late_ms)) +
                                " ms late, beyond the " +
                                std::to_string(static_cast<long>(starved_ms)) + " ms echo window)";
                }
                ++violations_;
                report(v, window);
                beat();
            }
            // What the run holds now is unknown: carry on from a fresh one.
            runner.reset();
            runner = fresh_runner();
            // The count belongs to the runner that has just gone; left as it was, it would hide
            // overruns of the new one.
            overruns_seen = 0;
            typed.clear();
            clean = true;
            continue;
        }
        // Macros may still run though no rule is broken. What is held was not judged then, so this
        // rest doesn't end the window.
        clean = runner->macros_idle();
        // Events and typed are emptied together, since check_at_rest compares one with the other.
        runner->clear_events();
        typed.clear();
        if (seconds_since(start) >= next_progress) {
            err_ << "soak: " << static_cast<long>(seconds_since(start)) << " s, " << steps_
                 << " steps, " << violations_ << " violations\n";
            next_progress += 60;
        }
    }
    runner.reset();
    if (options_.load_threads > 0) {
        out_ << "soak: load: " << options_.load_threads << " busy thread(s); board threads raised "
             << load.raised() << ", refused " << load.refused()
             << (load.refused() > 0 ? " (raising a thread's priority needs CAP_SYS_NICE: the "
                                      "board shared the load's priority)"
                                    : "")
             << "\n";
    }
    out_ << "soak: hook calls over the time-out: " << hook_overruns
         << (options_.seconds >= options_.timing_gate_seconds ? " (gating)"
                                                              : " (reported, not gating)")
         << "\n";
    out_ << "soak: " << steps_ << " steps, " << violations_ << " violations, seed " << options_.seed
         << "\n";
    return violations_ == 0 ? 0 : 1;
}

} // namespace

// Loads or makes the macro data, runs the soak under its own signal handlers and answers 0, 1 for
// violations, or 2 when the file can't be read or an exception ended the run. An empty macros_path
// tells Soak that the macros were generated and must be written before a replay command can name
// them.
int run_soak(const SoakOptions& options, std::ostream& out, std::ostream& err)
{
    model::AppData data;
    std::string macros_path;
    if (options.macros_path.empty()) {
        data = model::MacroStore::raw_to_app_data(generated_soak_macros());
    } else {
        std::string error;
        const auto raw = model::MacroStore::read_app_data_file(options.macros_path, &error);
        if (!raw) {
            err << "quillstream-sim: cannot read the macro file " << options.macros_path << ": "
                << error << "\n";
            return 2;
        }
        data = model::MacroStore::raw_to_app_data(raw);
        // Absolute, so that the printed replay command also finds the macro file from another
        // folder.
        macros_path = std::filesystem::absolute(options.macros_path).string();
    }
    // A crash names the script that ran into it; the caller's handlers come back afterwards.
    constexpr int FATAL[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
    struct sigaction before[std::size(FATAL)] = {};
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    for (std::size_t i = 0; i < std::size(FATAL); ++i) {
        sigaction(FATAL[i], &action, &before[i]);
    }
    // Stays 2 if an exception ends the soak before run() returns.
    int status = 2;
    try {
        Soak soak(options, std::move(data), macros_path, out, err);
        status = soak.run();
    } catch (const std::exception& e) {
        err << "quillstream-sim: " << e.what() << "\n";
    }
    for (std::size_t i = 0; i < std::size(FATAL); ++i) {
        sigaction(FATAL[i], &before[i], nullptr);
    }
    return status;
}

} // namespace qs::simtool
