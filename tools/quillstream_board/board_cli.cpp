#include "board_cli.h"

#include "device/serial_device.h"
#include "model/key_codes.h"
#include "model/macro_store.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <thread>

namespace qs::tools {

namespace {

using device::SerialDevice;
using nlohmann::ordered_json;

const char* const USAGE =
    "usage: quillstream-board [--port PATH] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  ports                 list serial ports in the order they are tried\n"
    "  identify [PORT]       find the board (or ask PORT) and show what it supports\n"
    "  send LINE... [--sync] send command lines; --sync waits until the board got through them\n"
    "  config get FILE       save the board's stored configuration as a macro file\n"
    "  config put FILE       store the macro file FILE on the board\n"
    "  config clear          erase the board's stored configuration\n"
    "  play FILE NAME        play the press track of macro NAME from macro file FILE\n"
    "\n"
    "--port PATH skips the port scan. Exit status: 0 success, 1 failure, 2 bad usage.\n";

struct Options {
    std::string port;
    bool sync = false;
    std::vector<std::string> words; // the command and its arguments
};

std::string features_text(const device::DeviceFeatures& f)
{
    std::string out;
    const auto add = [&](bool on, const char* name) {
        if (on) {
            out += out.empty() ? "" : " ";
            out += name;
        }
    };
    add(f.move_sync_supported, "SYNC");
    add(f.move_sync_id_supported, "SYNCID");
    add(f.fast_move_supported, "FAST");
    add(f.direct_coordinate_supported, "CDIRECT");
    add(f.repeat_loop_supported, "RLOOP");
    add(f.repeat_finish_cycle_supported, "RFIN");
    add(f.repeat_finish_ack_supported, "RFINACK");
    add(f.device_storage_supported, "STORE");
    add(f.selective_passthrough_supported, "NATIVEPASS");
    add(f.firmware_mouse_jiggle_supported, "JIGGLE");
    return out.empty() ? "(none)" : out;
}

// Why the board drops a command line without a word, or "" when it carries it out. The board
// answers none of these lines, so this is the only place where an ignored line can show.
std::string ignored_line_reason(const std::string& line, const device::DeviceFeatures& f)
{
    const std::string word = line.substr(0, line.find('|'));
    const std::string arg = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    struct Command {
        const char* word;
        bool supported;
        const char* token;
    };
    const Command commands[] = {
        {"KD", true, ""},
        {"KU", true, ""},
        {"KP", true, ""},
        {"WT", true, ""},
        {"MC", true, ""},
        {"MD", true, ""},
        {"MU", true, ""},
        {"WH", true, ""},
        {"MV", true, ""},
        {"RA", true, ""},
        {"SYNC", f.move_sync_supported, "SYNC"},
        {"CEND", true, ""},
        {"MB", f.fast_move_supported, "FAST"},
        {"CBEGIN", f.direct_coordinate_supported, "CDIRECT"},
        {"JSTART", f.firmware_mouse_jiggle_supported, "JIGGLE"},
        {"JSTOP", f.firmware_mouse_jiggle_supported, "JIGGLE"},
        {"RCLR", f.repeat_loop_supported, "RLOOP"},
        {"RACT", f.repeat_loop_supported, "RLOOP"},
        {"RSTART", f.repeat_loop_supported, "RLOOP"},
        {"RSTOP", f.repeat_loop_supported, "RLOOP"},
        {"RSTOPC", f.repeat_finish_cycle_supported, "RFIN"},
        {"GETCFG", f.device_storage_supported, "STORE"},
        {"SETCFG", f.device_storage_supported, "STORE"},
        {"CFGDATA", f.device_storage_supported, "STORE"},
        {"CFGEND", f.device_storage_supported, "STORE"},
        {"IDENTIFY", true, ""},
    };
    for (const Command& c : commands) {
        if (word != c.word) {
            continue;
        }
        if (!c.supported) {
            return std::string("the board does not advertise ") + c.token;
        }
        if ((word == "KD" || word == "KU" || word == "KP") &&
            !model::hid_passthrough_key_supported(arg)) {
            return "the board has no key \"" + arg + "\"";
        }
        return {};
    }
    return "not a command the board knows";
}

std::string kind_name(const std::string& kind)
{
    if (kind == "R") {
        return "R (Corvid)";
    }
    if (kind == "A") {
        return "A (Wicket)";
    }
    return "?";
}

std::string hex4(std::uint16_t v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(v));
    return text;
}

class BoardCli {
public:
    BoardCli(std::ostream& out, std::ostream& err, const std::atomic<bool>& interrupted)
        : out_(out), err_(err), interrupted_(interrupted)
    {}

    int run(const std::vector<std::string>& args)
    {
        Options opt;
        if (!parse(args, opt)) {
            err_ << USAGE;
            return EXIT_USAGE;
        }
        const std::string& cmd = opt.words[0];
        const std::size_t n = opt.words.size();
        if (cmd == "ports" && n == 1 && !opt.sync) {
            return ports();
        }
        if (cmd == "identify" && n <= 2 && !opt.sync) {
            if (n == 2) {
                if (!opt.port.empty() && opt.port != opt.words[1]) {
                    return usage("identify: give the port once");
                }
                opt.port = opt.words[1];
            }
            return identify(opt);
        }
        if (cmd == "send" && n >= 2) {
            return send(opt, {opt.words.begin() + 1, opt.words.end()});
        }
        if (cmd == "config" && n >= 2 && !opt.sync) {
            const std::string& sub = opt.words[1];
            if (sub == "get" && n == 3) {
                return config_get(opt, opt.words[2]);
            }
            if (sub == "put" && n == 3) {
                return config_put(opt, opt.words[2]);
            }
            if (sub == "clear" && n == 2) {
                return config_clear(opt);
            }
        }
        if (cmd == "play" && n == 3 && !opt.sync) {
            return play(opt, opt.words[1], opt.words[2]);
        }
        return usage("unknown command or wrong arguments: " + cmd);
    }

private:
    bool parse(const std::vector<std::string>& args, Options& opt)
    {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a == "--port") {
                if (i + 1 >= args.size() || !opt.port.empty()) {
                    return false;
                }
                opt.port = args[++i];
            } else if (a.rfind("--port=", 0) == 0 && opt.port.empty()) {
                opt.port = a.substr(7);
            } else if (a == "--sync") {
                opt.sync = true;
            } else if (a == "--help" || a == "-h") {
                return false;
            } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
                err_ << "unknown option " << a << "\n";
                return false;
            } else {
                opt.words.push_back(a);
            }
        }
        return !opt.words.empty();
    }

    int usage(const std::string& why)
    {
        err_ << why << "\n" << USAGE;
        return EXIT_USAGE;
    }

    int fail(const std::string& what)
    {
        const std::string why = dev_.last_error();
        err_ << "error: " << what;
        if (!why.empty()) {
            err_ << ": " << why;
        }
        err_ << "\n";
        return EXIT_FAILED;
    }

    bool connect(const Options& opt)
    {
        const bool ok = opt.port.empty() ? dev_.auto_connect() : dev_.connect_port(opt.port);
        if (!ok) {
            fail(opt.port.empty() ? "no board found" : "no board on " + opt.port);
            return false;
        }
        return true;
    }

    int ports()
    {
        const auto list = dev_.sorted_port_infos();
        if (list.empty()) {
            const std::string why = dev_.last_error();
            out_ << (why.empty() ? "no serial ports found" : "no serial ports: " + why) << "\n";
            return why.empty() ? EXIT_OK : EXIT_FAILED;
        }
        for (const auto& p : list) {
            out_ << p.device << "  " << (SerialDevice::is_known_arduino_port(p) ? "known" : "other")
                 << "  kind " << kind_name(SerialDevice::port_kind_code(p));
            if (p.vid && p.pid) {
                out_ << "  " << hex4(*p.vid) << ":" << hex4(*p.pid);
            }
            if (!p.description.empty()) {
                out_ << "  \"" << p.description << "\"";
            }
            if (!p.manufacturer.empty()) {
                out_ << "  " << p.manufacturer;
            }
            if (!p.hwid.empty()) {
                out_ << "  [" << p.hwid << "]";
            }
            out_ << "\n";
        }
        return EXIT_OK;
    }

    int identify(const Options& opt)
    {
        if (!connect(opt)) {
            return EXIT_FAILED;
        }
        out_ << "port:     " << dev_.port() << "\n"
             << "identity: " << dev_.identity() << "\n"
             << "kind:     " << kind_name(dev_.connected_device_type()) << "\n"
             << "features: " << features_text(dev_.features()) << "\n";
        return EXIT_OK;
    }

    int send(const Options& opt, const std::vector<std::string>& lines)
    {
        if (!connect(opt)) {
            return EXIT_FAILED;
        }
        // The board drops unknown lines silently, so say which ones it will not carry out.
        const device::DeviceFeatures features = dev_.features();
        std::size_t ignored = 0;
        for (const auto& line : lines) {
            const std::string why = ignored_line_reason(line, features);
            if (!why.empty()) {
                err_ << "warning: the board ignores \"" << line << "\": " << why << "\n";
                ++ignored;
            }
        }
        const std::size_t usable = lines.size() - ignored;
        if (opt.sync) {
            if (!dev_.send_lines_and_wait_sync(lines)) {
                return fail("the board did not confirm the lines");
            }
            out_ << "sent " << lines.size() << " line(s); the board got through them";
        } else {
            if (!dev_.send_lines(lines, true)) {
                return fail("could not send the lines");
            }
            out_ << "sent " << lines.size() << " line(s)";
        }
        if (ignored != 0) {
            out_ << "; it carries out " << usable << " of them and ignores " << ignored;
        }
        out_ << "\n";
        return usable == 0 ? EXIT_FAILED : EXIT_OK;
    }

    bool require_store()
    {
        if (!dev_.uses_device_storage()) {
            err_ << "error: the board on " << dev_.port()
                 << " has no configuration store (no STORE in its identity)\n";
            return false;
        }
        return true;
    }

    int config_get(const Options& opt, const std::string& file)
    {
        if (!connect(opt) || !require_store()) {
            return EXIT_FAILED;
        }
        // The file is replaced by what comes back, so only a read the board repeats exactly is
        // taken (a dropped line can still decode to valid JSON).
        const auto stored = dev_.read_device_config_checked();
        if (!stored) {
            if (dev_.last_error().empty()) {
                err_ << "error: the board stores no configuration; " << file
                     << " was not written\n";
                return EXIT_FAILED;
            }
            return fail("could not read the board's configuration");
        }
        if (!stored->is_object() && !stored->is_array()) {
            // A macro file is an object (or the older list); anything else holds nothing.
            err_ << "error: the board stores " << stored->type_name() << ", not a configuration; "
                 << file << " was not written\n";
            return EXIT_FAILED;
        }
        auto data = model::MacroStore::raw_to_app_data(*stored);
        ordered_json raw;
        const bool unchanged = !data.warnings.empty();
        if (!unchanged) {
            raw = model::MacroStore::app_data_to_raw(data.macros, data.profiles,
                                                     data.active_profile_id);
        } else {
            // Keep what the board holds byte for byte rather than drop what this version cannot
            // read.
            for (const auto& w : data.warnings) {
                err_ << "warning: " << w << "\n";
            }
            err_ << "warning: saving the board's content unchanged\n";
            raw = *stored;
        }
        std::string error;
        if (!model::MacroStore::write_json_atomic(file, raw, &error)) {
            err_ << "error: could not write " << file << ": " << error << "\n";
            return EXIT_FAILED;
        }
        if (unchanged) {
            out_ << "saved the board's content unchanged to " << file << "; this version reads "
                 << data.macros.size() << " macro(s) and " << data.profiles.size()
                 << " profile(s) of it\n";
        } else {
            out_ << "saved " << data.macros.size() << " macro(s) and " << data.profiles.size()
                 << " profile(s) from the board to " << file << "\n";
        }
        return EXIT_OK;
    }

    // Reads a macro file into records; refuses files that cannot be read in full, so the board
    // never receives a configuration with entries silently missing.
    std::optional<model::AppData> load_file(const std::string& file)
    {
        std::string error;
        const auto raw = model::MacroStore::read_app_data_file(file, &error);
        if (!raw) {
            err_ << "error: could not read " << file << ": " << error << "\n";
            return std::nullopt;
        }
        auto data = model::MacroStore::raw_to_app_data(*raw);
        if (!data.warnings.empty()) {
            for (const auto& w : data.warnings) {
                err_ << "error: " << file << ": " << w << "\n";
            }
            return std::nullopt;
        }
        return data;
    }

    int config_put(const Options& opt, const std::string& file)
    {
        auto data = load_file(file);
        if (!data) {
            err_ << "nothing was sent to the board\n";
            return EXIT_FAILED;
        }
        if (!connect(opt) || !require_store()) {
            return EXIT_FAILED;
        }
        const auto raw = model::MacroStore::app_data_to_raw(data->macros, data->profiles,
                                                            data->active_profile_id);
        if (!dev_.write_device_config(raw)) {
            return fail("could not store the configuration on the board");
        }
        out_ << "stored " << data->macros.size() << " macro(s) and " << data->profiles.size()
             << " profile(s) from " << file << " on the board\n";
        return EXIT_OK;
    }

    int config_clear(const Options& opt)
    {
        if (!connect(opt) || !require_store()) {
            return EXIT_FAILED;
        }
        if (!dev_.clear_device_config()) {
            return fail("could not clear the board's configuration");
        }
        out_ << "cleared the board's configuration\n";
        return EXIT_OK;
    }

    // Sleeps in short steps so that Ctrl+C ends a long delay quickly.
    bool wait_ms(int ms)
    {
        using namespace std::chrono;
        const auto end = steady_clock::now() + milliseconds(ms < 0 ? 0 : ms);
        while (steady_clock::now() < end) {
            if (interrupted_) {
                return false;
            }
            std::this_thread::sleep_until(std::min(end, steady_clock::now() + milliseconds(20)));
        }
        return !interrupted_;
    }

    int play(const Options& opt, const std::string& file, const std::string& name)
    {
        auto data = load_file(file);
        if (!data) {
            return EXIT_FAILED;
        }
        const model::MacroModel* macro = nullptr;
        for (const auto& m : data->macros) {
            if (m.name == name) {
                macro = &m;
                break;
            }
        }
        if (macro == nullptr) {
            err_ << "error: no macro named \"" << name << "\" in " << file << "; it holds:";
            for (const auto& m : data->macros) {
                err_ << " \"" << m.name << "\"";
            }
            err_ << "\n";
            return EXIT_FAILED;
        }
        if (!connect(opt)) {
            return EXIT_FAILED;
        }
        std::size_t done = 0;
        std::string failure;
        for (const auto& action : macro->on_press) {
            if (interrupted_) {
                failure = "interrupted";
                break;
            }
            if (action.action_type == model::ActionType::delay) {
                if (!wait_ms(action.ms)) {
                    failure = "interrupted";
                    break;
                }
            } else if (!dev_.execute_action(action)) {
                failure = "action " + std::to_string(done + 1) + " (" +
                          std::string(action.action_type.text()) + ") failed: " + dev_.last_error();
                break;
            }
            ++done;
        }
        // Whatever happened, nothing the macro pressed may stay held on the board; the release
        // comes with the output sync that confirms the board carried everything out.
        const bool released = dev_.release_all();
        if (!failure.empty()) {
            err_ << "error: " << failure << "\n";
            if (!released) {
                err_ << "error: could not confirm the release of held keys: " << dev_.last_error()
                     << "\n";
            }
            return EXIT_FAILED;
        }
        if (!released) {
            return fail("the board did not confirm the macro");
        }
        out_ << "played " << done << " action(s) of \"" << name << "\"\n";
        return EXIT_OK;
    }

    std::ostream& out_;
    std::ostream& err_;
    const std::atomic<bool>& interrupted_;
    SerialDevice dev_;
};

} // namespace

int run_board_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const std::atomic<bool>& interrupted)
{
    BoardCli cli(out, err, interrupted);
    return cli.run(args);
}

} // namespace qs::tools
