// quillstream-board-emulator: a board on a pseudo-terminal, for development without hardware.

#include "board_emulator/board_emulator.h"
#include "platform/clock.h"

#if QS_HAVE_XTEST
#include "board_emulator/xtest_hid_sink.h"
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

void usage(std::FILE* to)
{
    std::fputs("usage: quillstream-board-emulator [--link PATH] [--tokens \"...\"] [--kind A|R]\n"
               "                                  [--store FILE] [--pace-ms N] [--log] [--hid]\n"
               "                                  [--xtest[=DISPLAY]]\n"
               "  --link PATH    keep a symlink to the pty at PATH\n"
               "  --tokens T     feature tokens of the identity line\n"
               "  --kind A|R     kind code of the identity line (default R)\n"
               "  --store FILE   keep the configuration store in FILE across restarts\n"
               "  --pace-ms N    milliseconds per HID report (default 1, 0 = unpaced)\n"
               "  --log          print every line the board carries out, with its time\n"
               "  --hid          print every HID report the board sends\n"
               "  --xtest[=D]    type, click and move into X display D (default $DISPLAY)\n"
               "                 through XTEST, as the board's keyboard and mouse would\n",
               to);
}

// Terminal-safe copy of a line that may hold any bytes.
std::string printable(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::mutex g_print_mutex;
double g_start = 0.0;

void print_line(const std::string& text)
{
    std::lock_guard lk(g_print_mutex);
    std::cout << text << std::endl;
}

std::string stamp(double t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10.6f", t - g_start);
    return buf;
}

class PrintingSink final : public qs::emu::HidSink {
public:
    void key(const std::string& key_name, bool down) override
    {
        report(std::string(down ? "key down " : "key up   ") + printable(key_name));
    }
    void button(char b, bool down) override
    {
        report(std::string(down ? "button down " : "button up   ") + b);
    }
    void wheel(int steps) override { report("wheel " + std::to_string(steps)); }
    void move(int dx, int dy) override
    {
        report("move " + std::to_string(dx) + " " + std::to_string(dy));
    }

private:
    static void report(const std::string& what)
    {
        print_line(stamp(qs::platform::SteadyClock::instance().now()) + " hid " + what);
    }
};

// Hands every report to several sinks in turn (printing and the X server together).
class TeeSink final : public qs::emu::HidSink {
public:
    void add(qs::emu::HidSink* sink) { sinks_.push_back(sink); }
    bool empty() const { return sinks_.empty(); }
    void key(const std::string& key_name, bool down) override
    {
        for (auto* s : sinks_) {
            s->key(key_name, down);
        }
    }
    void button(char b, bool down) override
    {
        for (auto* s : sinks_) {
            s->button(b, down);
        }
    }
    void wheel(int steps) override
    {
        for (auto* s : sinks_) {
            s->wheel(steps);
        }
    }
    void move(int dx, int dy) override
    {
        for (auto* s : sinks_) {
            s->move(dx, dy);
        }
    }

private:
    std::vector<qs::emu::HidSink*> sinks_;
};

} // namespace

int main(int argc, char** argv)
{
    qs::emu::EmulatorOptions options;
    bool log = false;
    bool hid = false;
    bool xtest = false;
    std::string xtest_display;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", name);
                usage(stderr);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--link") {
            options.link_path = value("--link");
        } else if (arg == "--tokens") {
            options.feature_tokens = value("--tokens");
        } else if (arg == "--kind") {
            const std::string k = value("--kind");
            if (k != "A" && k != "R") {
                std::fprintf(stderr, "--kind must be A or R, not \"%s\"\n", k.c_str());
                return 2;
            }
            options.kind = k[0];
        } else if (arg == "--store") {
            options.store_file = value("--store");
        } else if (arg == "--pace-ms") {
            const std::string v = value("--pace-ms");
            char* end = nullptr;
            const double ms = std::strtod(v.c_str(), &end);
            if (v.empty() || end == nullptr || *end != '\0' || !(ms >= 0.0) || ms > 1000.0) {
                std::fprintf(stderr, "--pace-ms takes a number from 0 to 1000, not \"%s\"\n",
                             v.c_str());
                return 2;
            }
            options.report_interval_ms = ms;
        } else if (arg == "--log") {
            log = true;
        } else if (arg == "--hid") {
            hid = true;
        } else if (arg == "--xtest" || arg.rfind("--xtest=", 0) == 0) {
            xtest = true;
            xtest_display = arg.size() > 8 ? arg.substr(8) : std::string();
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "unknown argument \"%s\"\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }

    // Signals are taken by sigwait below, so no emulator thread is ever interrupted by them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

#if QS_HAVE_XTEST
    std::unique_ptr<qs::emu::XTestHidSink> x_sink;
    if (xtest) {
        std::string why;
        x_sink = qs::emu::XTestHidSink::open(xtest_display, why);
        if (!x_sink) {
            std::fprintf(stderr, "--xtest: %s\n", why.c_str());
            return 1;
        }
    }
#else
    if (xtest) {
        std::fprintf(stderr, "--xtest: this build has no XTest support\n");
        return 2;
    }
#endif

    g_start = qs::platform::SteadyClock::instance().now();
    // The sinks are made before the board, so they outlive it: stopping the board (and its
    // destructor) releases what it holds into them.
    PrintingSink printing_sink;
    TeeSink sink;
    if (hid) {
        sink.add(&printing_sink);
    }
#if QS_HAVE_XTEST
    if (x_sink) {
        sink.add(x_sink.get());
    }
#endif
    qs::emu::BoardEmulator board(options);
    if (!sink.empty()) {
        board.set_hid_sink(&sink);
    }
    // Board notices (store problems, dropped replies) are always shown; lines only with --log.
    board.set_line_observer([log](const qs::emu::LoggedLine& e) {
        const bool own = !e.line.empty() && e.line[0] == '#';
        if (!log && !own) {
            return;
        }
        std::string text = stamp(e.t) + " " + printable(e.line);
        if (!e.note.empty()) {
            text += "    (" + printable(e.note) + ")";
        }
        print_line(text);
    });
    if (!board.start()) {
        std::fprintf(stderr, "cannot start the board: %s\n", board.last_error().c_str());
        return 1;
    }
    print_line(board.port_path());

    int sig = 0;
    sigwait(&signals, &sig);
    // Stopping releases every held key and button into the sink; only then may it go.
    board.stop();
    board.set_hid_sink(nullptr);
#if QS_HAVE_XTEST
    if (x_sink) {
        for (const auto& name : x_sink->unmapped()) {
            std::fprintf(stderr, "notice: \"%s\" has no key on the X server and was not typed\n",
                         printable(name).c_str());
        }
    }
#endif
    return 0;
}
