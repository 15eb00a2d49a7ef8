#include "harness/sim_script.h"

#include "harness/sim_board_link.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qs::simtool {

namespace {

bool fail(std::string* error, std::string text)
{
    if (error != nullptr) {
        *error = std::move(text);
    }
    return false;
}

} // namespace

bool parse_sim_script(std::string_view text, std::vector<SimStep>& out, std::string* error)
{
    out.clear();
    std::size_t i = 0;
    int index = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        if (i == start) {
            break;
        }
        ++index;
        const std::string word(text.substr(start, i - start));
        const std::string where = "step " + std::to_string(index) + " \"" + word + "\": ";
        SimStep step;
        if (word == "wu" || word == "wd") {
            step.kind = SimStep::Kind::wheel;
            step.wheel = word == "wu" ? 1 : -1;
            out.push_back(step);
            continue;
        }
        if (word == "stop" || word == "refresh" || word == "unhook") {
            step.kind = word == "stop"      ? SimStep::Kind::stop
                        : word == "refresh" ? SimStep::Kind::refresh
                                            : SimStep::Kind::unhook;
            out.push_back(step);
            continue;
        }
        // The board's cable and its answers.
        if (word == "unplug" || word == "plug") {
            step.kind = word == "unplug" ? SimStep::Kind::unplug : SimStep::Kind::plug;
            out.push_back(step);
            continue;
        }
        const auto colon = word.find(':');
        if (colon == std::string::npos || colon + 1 == word.size()) {
            return fail(
                error,
                where +
                    "expected d:KEY, u:KEY, lose:KEY, t:MS, md:BUTTON, mu:BUTTON, wu, wd, stop, "
                    "refresh, unplug, plug, slow:MS, unhook or fg:NAME");
        }
        const std::string verb = word.substr(0, colon);
        std::string arg = word.substr(colon + 1);
        if (verb == "t") {
            int ms = 0;
            const auto [ptr, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), ms);
            if (ec != std::errc{} || ptr != arg.data() + arg.size() || ms < 0 || ms > 600000) {
                return fail(error, where + "the pause must be a whole number of ms (0 … 600000)");
            }
            step.kind = SimStep::Kind::wait;
            step.ms = ms;
        } else if (verb == "slow") {
            int ms = 0;
            const auto [ptr, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), ms);
            if (ec != std::errc{} || ptr != arg.data() + arg.size() || ms < 0 || ms > 10000) {
                return fail(error,
                            where + "the reply delay must be a whole number of ms (0 … 10000)");
            }
            step.kind = SimStep::Kind::slow;
            step.ms = ms;
        } else if (verb == "d" || verb == "u" || verb == "lose") {
            std::replace(arg.begin(), arg.end(), '_', ' ');
            if (!simlink::board_key_code(arg)) {
                return fail(error, where + "unknown key name \"" + arg + "\"");
            }
            step.kind = verb == "lose" ? SimStep::Kind::lose : SimStep::Kind::key;
            step.name = arg;
            step.down = verb == "d";
        } else if (verb == "fg") {
            step.kind = SimStep::Kind::foreground;
            step.name = arg;
        } else if (verb == "md" || verb == "mu") {
            if (arg != "left" && arg != "right" && arg != "middle") {
                return fail(error, where + "the button must be left, right or middle");
            }
            step.kind = SimStep::Kind::button;
            step.name = arg;
            step.down = verb == "md";
        } else {
            return fail(error, where + "unknown step \"" + verb + ":\"");
        }
        out.push_back(step);
    }
    return true;
}

} // namespace qs::simtool
