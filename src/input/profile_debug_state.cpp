#include "input/profile_debug_state.h"

#include "model/key_codes.h"

#include <cstdio>

namespace qs::input {

namespace {

// A key name as a quoted literal: single quotes unless the name holds a single quote and no
// double quote, backslashes and control characters escaped, everything else (Hangul included)
// as it is.
void append_quoted(std::string& out, std::string_view name)
{
    const bool has_single = name.find('\'') != std::string_view::npos;
    const bool has_double = name.find('"') != std::string_view::npos;
    const char quote = (has_single && !has_double) ? '"' : '\'';
    out.push_back(quote);
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == quote || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    out.push_back(quote);
}

template <typename Read> bool read_flag(Read&& read) noexcept
{
    try {
        return read();
    } catch (...) {
        return false;
    }
}

} // namespace

std::string_view trace_bool(bool value)
{
    return value ? "True" : "False";
}

std::string trace_key_list(const std::set<std::string>& keys)
{
    std::string out = "[";
    bool first = true;
    for (const std::string& key : keys) {
        if (!first) {
            out += ", ";
        }
        first = false;
        append_quoted(out, key);
    }
    out.push_back(']');
    return out;
}

std::string trace_index_list(const std::set<int>& indices)
{
    std::string out = "[";
    bool first = true;
    for (int index : indices) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += std::to_string(index);
    }
    out.push_back(']');
    return out;
}

std::string trace_vk(int vk_code)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%02X", static_cast<unsigned>(vk_code));
    return text;
}

ProfileDebugState::ProfileDebugState(const WinKeyState& win_state,
                                     const KeyboardPassthroughState& passthrough,
                                     std::function<bool()> own_foreground,
                                     const platform::AsyncKeyState* async_keys)
    : win_state_(win_state), passthrough_(passthrough), own_foreground_(std::move(own_foreground)),
      async_keys_(async_keys)
{}

std::string ProfileDebugState::profile_debug_state() const
{
    struct Lists {
        std::string pass = "[]";
        std::string phys = "[]";
        std::string combo = "[]";
        std::string suppress = "[]";
        bool physical_win = false;
    } lists;
    try {
        // The four sets are formatted in one pass under the passthrough lock; formatting a few
        // short names is cheaper than copying the sets out first.
        passthrough_.with_lock([&](const KeyboardPassthroughState::Sets& sets) {
            lists.pass = trace_key_list(sets.keyboard_passthrough_down);
            lists.phys = trace_key_list(sets.keyboard_physical_down);
            lists.combo = trace_key_list(sets.win_hold_passthrough_keys);
            lists.suppress = trace_key_list(sets.win_combo_suppressed_until_keyup);
            lists.physical_win = sets.keyboard_physical_down.count("win") != 0;
        });
    } catch (...) {
        lists = Lists{};
    }

    std::string mode = "-";
    try {
        const WinHotkeyMode current = win_state_.win_hotkey_mode();
        if (current != WinHotkeyMode::idle) {
            mode = std::string(to_string(current));
        }
    } catch (...) {
    }
    std::string down = "[]";
    try {
        down = trace_index_list(win_state_.profile_hotkey_down());
    } catch (...) {
    }

    const bool async_win = read_flag([&] {
        return async_keys_ != nullptr ? model::win_modifier_down(*async_keys_)
                                      : model::win_modifier_down();
    });
    const bool own_fg = read_flag([&] { return own_foreground_ ? own_foreground_() : false; });

    std::string out;
    out.reserve(256 + lists.pass.size() + lists.phys.size() + lists.combo.size() +
                lists.suppress.size());
    out += "state(win_key_down=";
    out += trace_bool(win_state_.win_key_down.load());
    out += ", profile_latch=";
    out += trace_bool(win_state_.profile_win_latch_down.load());
    out += ", physical_win=";
    out += trace_bool(lists.physical_win);
    out += ", async_win=";
    out += trace_bool(async_win);
    out += ", forwarded=";
    out += trace_bool(win_state_.win_passthrough_forwarded.load());
    out += ", profile_active=";
    out += trace_bool(win_state_.win_profile_hotkey_active.load());
    out += ", shell_active=";
    out += trace_bool(win_state_.win_shell_hotkey_active.load());
    out += ", mode=";
    out += mode;
    out += ", hold_other=";
    out += trace_bool(win_state_.win_hold_had_non_win_key.load());
    out += ", down=";
    out += down;
    out += ", pass=";
    out += lists.pass;
    out += ", phys=";
    out += lists.phys;
    out += ", combo=";
    out += lists.combo;
    out += ", suppress=";
    out += lists.suppress;
    out += ", own_fg=";
    out += trace_bool(own_fg);
    out += ")";
    return out;
}

} // namespace qs::input
