#include "harness/sim_timeline.h"

#include "harness/sim_board_link.h"

#include <charconv>
#include <chrono>
#include <thread>
#include <vector>

namespace qs::simlink {

namespace sim = qs::platform::sim;

namespace {

std::vector<std::string_view> words_of(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ') {
            ++i;
        }
        if (i > start) {
            words.push_back(text.substr(start, i - start));
        }
    }
    return words;
}

bool parse_int(std::string_view text, int& out)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc{} && ptr == end && !text.empty();
}

bool parse_button(std::string_view text, sim::MouseButton& out)
{
    if (text == "left") {
        out = sim::MouseButton::left;
    } else if (text == "right") {
        out = sim::MouseButton::right;
    } else if (text == "middle") {
        out = sim::MouseButton::middle;
    } else {
        return false;
    }
    return true;
}

} // namespace

std::string play_timeline(sim::SimDesktop& desktop, std::string_view timeline,
                          const std::function<void(double ms)>& wait_ms)
{
    bool board = false;
    for (std::string_view word : words_of(timeline)) {
        const std::string quoted = "\"" + std::string(word) + "\"";
        if (word == "phys" || word == "board") {
            board = word == "board";
            continue;
        }
        const auto colon = word.find(':');
        if (colon == std::string_view::npos) {
            return "no ':' in " + quoted;
        }
        const std::string_view verb = word.substr(0, colon);
        const std::string_view arg = word.substr(colon + 1);
        const auto keyboard = board ? desktop.board_keyboard() : desktop.physical_keyboard();
        const auto mouse = board ? desktop.board_mouse() : desktop.physical_mouse();
        sim::InputResult result{true, false};

        if (verb == "d" || verb == "u") {
            std::string name(arg);
            for (char& c : name) {
                c = c == '_' ? ' ' : c;
            }
            const auto code = board_key_code(name);
            if (!code) {
                return "no key is named " + quoted;
            }
            result = desktop.key(keyboard, code->vk, verb == "d", code->extended);
        } else if (verb == "md" || verb == "mu") {
            sim::MouseButton button;
            if (!parse_button(arg, button)) {
                return "no mouse button in " + quoted;
            }
            result = desktop.mouse_button(mouse, button, verb == "md");
        } else if (verb == "w") {
            int notches = 0;
            if (!parse_int(arg, notches) || notches == 0 || notches > 100 || notches < -100) {
                return "bad wheel notches in " + quoted;
            }
            result = desktop.mouse_wheel(mouse, notches * platform::WHEEL_DELTA_VALUE);
        } else if (verb == "m") {
            const auto comma = arg.find(',');
            int dx = 0;
            int dy = 0;
            if (comma == std::string_view::npos || !parse_int(arg.substr(0, comma), dx) ||
                !parse_int(arg.substr(comma + 1), dy)) {
                return "bad move in " + quoted;
            }
            result = desktop.mouse_move(mouse, dx, dy);
        } else if (verb == "t") {
            int ms = 0;
            if (!parse_int(arg, ms) || ms < 0 || ms > 60000) {
                return "bad pause in " + quoted;
            }
            if (wait_ms) {
                wait_ms(ms);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            }
        } else {
            return "unknown word " + quoted;
        }
        if (!result.handled) {
            return "the desktop did not handle " + quoted;
        }
    }
    return {};
}

} // namespace qs::simlink
