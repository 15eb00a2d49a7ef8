#include "quillstream_sim/sim_runner.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace qs::simtool {

namespace {

constexpr const char* USAGE =
    "usage: quillstream-sim --macros FILE [--tokens \"SYNCID RLOOP RFIN RFINACK\"] [--no-board] "
    "[SCRIPT-FILE | -]";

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
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--macros" || arg == "--tokens") {
            if (i + 1 >= args.size()) {
                return usage_error(err, arg + " needs a value");
            }
            (arg == "--macros" ? macros_path : tokens) = args[++i];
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
    options.macros = armed_macros(data);
    options.board = board;
    options.feature_tokens = tokens;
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
