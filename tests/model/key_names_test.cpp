#include "model/key_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qs::model {
namespace {

using Case = std::pair<std::string, std::string>;

TEST(KeyNames, NormalizeKeyMapsEverySpellingToOneName)
{
    const std::vector<Case> cases = {
        {"", ""},
        {"   ", ""},
        {"  Left Ctrl ", "ctrl"},
        {"RIGHT CTRL", "ctrl"},
        {"Control", "ctrl"},
        {"right shift", "shift"},
        {"Left Alt", "alt"},
        {"Windows", "win"},
        {"right windows", "win"},
        {"Escape", "esc"},
        {"Return", "enter"},
        {"PageUp", "page up"},
        {"pagedown", "page down"},
        {"NumPad 7", "num 7"},
        {"numpad0", "num 0"},
        {"num9", "num 9"},
        {"numpad+", "num +"},
        {"NUMPAD /", "num /"},
        {"numpad.", "num ."},
        {"Numpad Enter", "num enter"},
        {"mouse_left", "mouse left"},
        {"Left Click", "mouse left"},
        {"좌클", "mouse left"},
        {"우클", "mouse right"},
        {"right mouse", "mouse right"},
        {"휠 업", "wheel up"},
        {"휠업", "wheel up"},
        {"wheel_down", "wheel down"},
        {"휠 다운", "wheel down"},
        // Names that are already canonical, or unknown, pass through lower-cased and trimmed.
        {"F5", "f5"},
        {"\tA\n", "a"},
        {"page up", "page up"},
        {"num lock", "num lock"},
        {";", ";"},
        {"Caps Lock", "caps lock"},
        {"numpad 10", "numpad 10"},
        {"left", "left"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(normalize_key(input), expected) << "input: \"" << input << "\"";
    }
}

TEST(KeyNames, NormalizeTriggerModifierAnswersCtrlAltOrNothing)
{
    const std::vector<Case> cases = {
        {"Control", "ctrl"}, {" CTRL ", "ctrl"}, {"컨트롤", "ctrl"}, {"alt", "alt"},
        {"알트", "alt"},     {"Option", "alt"},  {"없음", ""},       {"none", ""},
        {"shift", ""},       {"win", ""},        {"", ""},           {"ctrl+alt", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(normalize_trigger_modifier(input), expected) << "input: \"" << input << "\"";
    }
}

TEST(KeyNames, DisplayTriggerKeyLabels)
{
    const std::vector<Case> cases = {
        {"", ""},
        {"a", "A"},
        {"Left Ctrl", "Ctrl"},
        {"f11", "F11"},
        {"f24", "F24"},
        {";", ";"},
        {"`", "`"},
        {"num 5", "Num 5"},
        {"numpad +", "Num +"},
        {"num lock", "Num LOCK"},
        {"num enter", "Num Enter"},
        {"mouse left", "좌클"},
        {"right click", "우클"},
        {"wheel up", "휠 업"},
        {"휠다운", "휠 다운"},
        {"space", "Space"},
        {"return", "Enter"},
        {"backspace", "Backspace"},
        {"escape", "Esc"},
        {"tab", "Tab"},
        {"windows", "Win"},
        {"page up", "page up"},
        {"caps lock", "caps lock"},
        {"delete", "delete"},
        {"fn", "fn"}, // "f" must be followed by digits only to count as a function key
        {"f1a", "f1a"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(display_trigger_key(input), expected) << "input: \"" << input << "\"";
    }
}

TEST(KeyNames, DisplayTriggerWithModifier)
{
    struct Row {
        std::string key, modifier, expected;
    };
    const std::vector<Row> rows = {
        {"a", "ctrl", "CTRL+A"},
        {"f1", "Alt", "ALT+F1"},
        {"mouse left", "", "좌클"},
        {"", "alt", ""},
        {"num 5", "control", "CTRL+Num 5"},
        {"a", "shift", "A"},
        {"page up", "알트", "ALT+page up"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(display_trigger_with_modifier(row.key, row.modifier), row.expected)
            << row.key << " / " << row.modifier;
    }
}

} // namespace
} // namespace qs::model
