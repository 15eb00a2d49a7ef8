/*
 * Turns the command line into one of two runs. The arguments are read in one pass and only then
 * checked against each other; --soak with --seed hands over to run_soak, anything else plays one
 * script. That path loads the macro file, parses the script, plays it on a SimRunner and prints
 * the recorded events; with --check the rules are applied while the runner still exists. Bad
 * arguments, unreadable files and a failed start answer 2, a broken rule 1, a run without
 * violations 0.
 */
#include "quillstream_sim/sim_cli.h"

#include "model/active_profile_macros.h"
#include "quillstream_sim/sim_soak.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace qs::simtool {

namespace {

// Printed by --help and after a usage error; an option added to the loop in run_sim_cli has to be
// described here by hand.
constexpr const char* USAGE =
    "usage: quillstream-sim --macros FILE [--tokens \"SYNCID RLOOP RFIN RFINACK\"] [--no-board]\n"
    "                       [--window \"exe=NAME class=NAME left=X top=Y width=W height=H "
    "[scale=S] [foreground]\"]...\n"
    "                       [--cursor X,Y] [--check] [--trace DIR] [--clock-rate R]\n"
    "                       [--raw-input] [SCRIPT-FILE | -]\n"
    "       quillstream-sim --soak SECONDS --seed N [--calm] [--load N] [--clock-rate R]\n"
    "                       [--raw-input] [--macros FILE] [--tokens \"...\"]\n"
    "  --window  adds a window: left/top place its client area in screen pixels, width/height\n"
    "            size it in the window's own units, scale=S (default 1) makes it DPI-unaware on\n"
    "            a monitor of S*96 DPI, foreground brings it to front; may be repeated\n"
    "  --cursor  where the cursor starts (default: the middle of the built-in target window)\n"
    "  --check   after the run, check that nothing is stuck and typing arrived once, in order;\n"
    "            exit 1 and a \"check: violation NAME: ...\" line for each rule broken\n"
    "  --calm    (with --soak) the user's own keys stay clear of the board's output: none\n"
    "            while a trigger is held or a toggle may run, nor shortly after a trigger\n"
    "            was let go\n"
    "  --load    (with --soak) N busy threads for the whole run, as a game beside the program;\n"
    "            the board's threads are raised above them where the system allows it\n"
    "  --clock-rate  the program's clock against real time (0.05 to 1; default 1, 0.25 in\n"
    "            a soak): below 1 its time windows last longer, for a busy machine\n"
    "  --trace   write the engine's diagnostic trace into the folder DIR\n"
    "  --raw-input  the program's window takes keyboard Raw Input, which tells the physical\n"
    "            keyboard from the board\n"
    "  --soak    seeded random input for SECONDS, the rules checked at every rest; prints\n"
    "            \"soak: S steps, V violations, seed N\" and, for a violation, the shortest\n"
    "            script that replays it; exit 1 on a violation (a macro file is made up\n"
    "            when none is given)\n"
    "output: \"<ms> <board|target|log> TEXT\" lines, and \"<ms> cursor X,Y\" after every "
    "absolute move";

// "X,Y" in screen pixels.
bool parse_point(const std::string& text, platform::ScreenPoint& out)
{
    // Splits at the first comma, so "120,-40" gives 120 and -40, while "1,2,3" leaves "2,3" for y
    // and fails. On failure out may already hold the new x.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) {
        return false;
    }
    // The whole part must be one number: from_chars stops at the first character it can't use and
    // skips no leading blanks, so "12px" and " 12" both fail, as does a value too large for int.
    auto number = [](std::string_view part, int& value) {
        const char* end = part.data() + part.size();
        const auto [ptr, ec] = std::from_chars(part.data(), end, value);
        return !part.empty() && ec == std::errc() && ptr == end;
    };
    return number(std::string_view(text).substr(0, comma), out.x) &&
           number(std::string_view(text).substr(comma + 1), out.y);
}

// Returns the exit code, so a caller can report and leave in one statement.
int usage_error(std::ostream& err, const std::string& text)
{
    err << "quillstream-sim: " << text << "\n" << USAGE << "\n";
    return 2;
}

} // namespace

int run_sim_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string macros_path;
    std::string tokens = "SYNCID RLOOP RFIN RFINACK";
    std::string script_path;
    bool board = true;
    bool have_script = false;
    bool check = false;
    bool calm = false;
    bool raw_input = false;
    // Empty until the option is given, which lets the code after the loop tell an absent option
    // from one given its default value.
    std::optional<double> clock_rate;
    std::optional<int> load;
    std::string trace_dir;
    std::optional<double> soak_seconds;
    std::optional<std::uint64_t> seed;
    std::vector<SimWindowOption> windows;
    std::optional<platform::ScreenPoint> cursor;
    // An option that takes a value steps i onto it, so the value is used as it stands even when it
    // starts with a dash. Giving such an option again replaces the earlier value, except --window,
    // which adds to the list.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--macros" || arg == "--tokens") {
            if (i + 1 >= args.size()) {
                return usage_error(err, arg + " needs a value");
            }
            (arg == "--macros" ? macros_path : tokens) = args[++i];
        } else if (arg == "--window" || arg == "--cursor") {
            if (i + 1 >= args.size()) {
                return usage_error(err, arg + " needs a value");
            }
            const std::string& value = args[++i];
            std::string problem;
            if (arg == "--window") {
                SimWindowOption window;
                if (!parse_window_option(value, window, &problem)) {
                    return usage_error(err, problem);
                }
                windows.push_back(std::move(window));
            } else {
                platform::ScreenPoint point;
                if (!parse_point(value, point)) {
                    return usage_error(err, "bad --cursor \"" + value + "\": expected X,Y");
                }
                cursor = point;
            }
        } else if (arg == "--soak" || arg == "--seed") {
            if (i + 1 >= args.size()) {
                return usage_error(err, arg + " needs a value");
            }
            const std::string& value = args[++i];
            if (arg == "--soak") {
                double seconds = 0;
                const auto [ptr, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), seconds);
                // from_chars also reads "nan" and "inf": !(seconds > 0) turns away NaN, which no
                // ordering comparison accepts, and the upper bound of 2,592,000 s (30 days) turns
                // away infinity.
                if (ec != std::errc() || ptr != value.data() + value.size() || !(seconds > 0) ||
                    seconds > 30 * 24 * 3600.0) {
                    return usage_error(err,
                                       "--soak needs a number of seconds, not \"" + value + "\"");
                }
                soak_seconds = seconds;
            } else {
                std::uint64_t number = 0;
                const auto [ptr, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), number);
                // An unsigned from_chars takes no minus sign, so "-1" is refused instead of
                // wrapping round; a number beyond 64 bits fails through ec.
                if (ec != std::errc() || ptr != value.data() + value.size()) {
                    return usage_error(err, "--seed needs a whole number, not \"" + value + "\"");
                }
                seed = number;
            }
        } else if (arg == "--trace") {
            if (i + 1 >= args.size()) {
                return usage_error(err, arg + " needs a value");
            }
            trace_dir = args[++i];
        } else if (arg == "--clock-rate") {
            if (i + 1 >= args.size()) {
                return usage_error(err, arg + " needs a value");
            }
            const std::string& value = args[++i];
            double rate = 0;
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), rate);
            // Written as !(rate >= 0.05) so that NaN fails as well; both ends, 0.05 and 1, are
            // allowed.
            if (ec != std::errc() || ptr != value.data() + value.size() || !(rate >= 0.05) ||
                rate > 1.0) {
                return usage_error(err, "--clock-rate needs a number from 0.05 to 1, not \"" +
                                            value + "\"");
            }
            clock_rate = rate;
        } else if (arg == "--load") {
            if (i + 1 >= args.size()) {
                return usage_error(err, arg + " needs a value");
            }
            const std::string& value = args[++i];
            int threads = 0;
            const auto [ptr, ec] =
                std::from_chars(value.data(), value.data() + value.size(), threads);
            if (ec != std::errc() || ptr != value.data() + value.size() || threads < 1 ||
                threads > 64) {
                return usage_error(err, "--load needs a number of threads from 1 to 64, not \"" +
                                            value + "\"");
            }
            load = threads;
        } else if (arg == "--calm") {
            calm = true;
        } else if (arg == "--raw-input") {
            raw_input = true;
        } else if (arg == "--check") {
            check = true;
        } else if (arg == "--no-board") {
            board = false;
        } else if (arg == "-h" || arg == "--help") {
            // Answers at once: arguments after --help are not looked at.
            out << USAGE << "\n";
            return 0;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            // A lone "-" is no option; it falls through to the script branch and later means
            // standard input.
            return usage_error(err, "unknown option " + arg);
        } else if (have_script) {
            return usage_error(err, "only one script may be given");
        } else {
            script_path = arg;
            have_script = true;
        }
    }
    // Checked after the loop because options may come in any order: --calm may stand before
    // --soak.
    if (calm && !soak_seconds) {
        return usage_error(err, "--calm goes with --soak");
    }
    if (load && !soak_seconds) {
        return usage_error(err, "--load goes with --soak");
    }
    // Either one alone enters this branch, so a missing partner is reported rather than ignored.
    if (soak_seconds || seed) {
        if (!soak_seconds || !seed) {
            return usage_error(err, "--soak SECONDS and --seed N go together");
        }
        // A soak makes its own input and checks the rules by itself, so a script, --check,
        // --no-board, a window or a cursor is refused here instead of being dropped silently.
        if (have_script || check || !board || !windows.empty() || cursor) {
            return usage_error(
                err,
                "--soak takes only --seed, --calm, --load, --clock-rate, --raw-input, --macros and "
                "--tokens");
        }
        SoakOptions soak;
        soak.seconds = *soak_seconds;
        soak.seed = *seed;
        soak.macros_path = macros_path;
        soak.tokens = tokens;
        soak.calm = calm;
        soak.raw_input = raw_input;
        soak.load_threads = load.value_or(0);
        // Copied only when given, so that SoakOptions keeps its own default rate instead of the
        // 1.0 a script run falls back on.
        if (clock_rate) {
            soak.clock_rate = *clock_rate;
        }
        return run_soak(soak, out, err);
    }
    // Comes after the soak branch, since a soak can do without a macro file.
    if (macros_path.empty()) {
        return usage_error(err, "--macros FILE is required");
    }
    std::string read_error;
    const auto raw = model::MacroStore::read_app_data_file(macros_path, &read_error);
    if (!raw) {
        err << "quillstream-sim: cannot read the macro file " << macros_path << ": " << read_error
            << "\n";
        return 2;
    }
    const model::AppData data = model::MacroStore::raw_to_app_data(raw);
    // Warnings go to err and don't stop the run, so out carries only event and check lines.
    for (const std::string& warning : data.warnings) {
        err << "quillstream-sim: warning: " << warning << "\n";
    }

    std::string script;
    // Without a script argument the script comes from standard input, the same as with "-".
    if (!have_script || script_path == "-") {
        script.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(script_path, std::ios::binary);
        if (!in) {
            err << "quillstream-sim: cannot read the script " << script_path << "\n";
            return 2;
        }
        script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<SimStep> steps;
    std::string parse_error;
    // The whole script is parsed before the runner starts, so a mistake in its last step plays
    // nothing.
    if (!parse_sim_script(script, steps, &parse_error)) {
        err << "quillstream-sim: bad script: " << parse_error << "\n";
        return 2;
    }

    SimRunner::Options options = runner_options_for(data, tokens, clock_rate.value_or(1.0));
    options.raw_input = raw_input;
    options.board = board;
    options.windows = std::move(windows);
    options.cursor = cursor;
    options.trace_dir = trace_dir;
    std::vector<SimEvent> events;
    std::vector<Violation> violations;
    {
        // The runner lives only in this block. Its events are copied out and the rules checked
        // while it exists, and it is torn down before the first event is printed.
        SimRunner runner(options);
        std::string start_error;
        if (!runner.start(&start_error)) {
            err << "quillstream-sim: cannot start the simulation: " << start_error << "\n";
            return 2;
        }
        runner.play(steps);
        runner.settle();
        events = runner.events();
        if (check) {
            // Only keys the macro file doesn't use can be compared with what was typed; a key the
            // macros play as well could arrive more often than the user pressed it.
            const std::set<std::string> ordinary = ordinary_keys(data);
            violations = check_at_rest(runner, ordinary, typed_words(steps, ordinary),
                                       ends_with_stop(steps));
        }
    }
    for (const SimEvent& e : events) {
        // Rounds down to whole milliseconds: 12.9 prints as 12.
        out << static_cast<long long>(std::floor(e.ms)) << " " << e.source << " " << e.text << "\n";
    }
    for (const Violation& v : violations) {
        out << "check: violation " << v.name << ": " << v.detail << "\n";
    }
    // Without --check the list stays empty, so a finished run answers 0 whatever happened in it.
    return violations.empty() ? 0 : 1;
}

} // namespace qs::simtool
