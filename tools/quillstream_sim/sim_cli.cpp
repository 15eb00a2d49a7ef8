#include "quillstream_sim/sim_cli.h"

#include "model/active_profile_macros.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace qs::simtool {

namespace {

constexpr const char* USAGE =
    "usage: quillstream-sim --macros FILE [--tokens \"SYNCID RLOOP RFIN RFINACK\"] [--no-board]\n"
    "                       [--window \"exe=NAME class=NAME left=X top=Y width=W height=H "
    "[scale=S] [foreground]\"]...\n"
    "                       [--cursor X,Y] [SCRIPT-FILE | -]\n"
    "  --window  adds a window: left/top place its client area in screen pixels, width/height\n"
    "            size it in the window's own units, scale=S (default 1) makes it DPI-unaware on\n"
    "            a monitor of S*96 DPI, foreground brings it to front; may be repeated\n"
    "  --cursor  where the cursor starts (default: the middle of the built-in target window)\n"
    "output: \"<ms> <board|target|log> TEXT\" lines, and \"<ms> cursor X,Y\" after every "
    "absolute move";

// "X,Y" in screen pixels.
bool parse_point(const std::string& text, platform::ScreenPoint& out)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) {
        return false;
    }
    auto number = [](std::string_view part, int& value) {
        const char* end = part.data() + part.size();
        const auto [ptr, ec] = std::from_chars(part.data(), end, value);
        return !part.empty() && ec == std::errc() && ptr == end;
    };
    return number(std::string_view(text).substr(0, comma), out.x) &&
           number(std::string_view(text).substr(comma + 1), out.y);
}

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
    std::vector<SimWindowOption> windows;
    std::optional<platform::ScreenPoint> cursor;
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
        } else if (arg == "--no-board") {
            board = false;
        } else if (arg == "-h" || arg == "--help") {
            out << USAGE << "\n";
            return 0;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return usage_error(err, "unknown option " + arg);
        } else if (have_script) {
            return usage_error(err, "only one script may be given");
        } else {
            script_path = arg;
            have_script = true;
        }
    }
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
    for (const std::string& warning : data.warnings) {
        err << "quillstream-sim: warning: " << warning << "\n";
    }

    std::string script;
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
    if (!parse_sim_script(script, steps, &parse_error)) {
        err << "quillstream-sim: bad script: " << parse_error << "\n";
        return 2;
    }

    SimRunner::Options options;
    options.macros = model::active_profile_macros(data);
    options.board = board;
    options.feature_tokens = tokens;
    options.windows = std::move(windows);
    options.cursor = cursor;
    std::vector<SimEvent> events;
    {
        SimRunner runner(options);
        std::string start_error;
        if (!runner.start(&start_error)) {
            err << "quillstream-sim: cannot start the simulation: " << start_error << "\n";
            return 2;
        }
        runner.play(steps);
        runner.settle();
        events = runner.events();
    }
    for (const SimEvent& e : events) {
        out << static_cast<long long>(std::floor(e.ms)) << " " << e.source << " " << e.text << "\n";
    }
    return 0;
}

} // namespace qs::simtool
