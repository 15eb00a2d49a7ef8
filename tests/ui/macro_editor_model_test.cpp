// The editor's data side: key labels, the pairing check, the result record, what the value fields
// accept, the clipboard text, the once-per-press gate and the undo history.

#include "macro_editor_test_support.h"
#include "ui/action_clipboard_codec.h"
#include "ui/command_press_gate.h"
#include "ui/inline_value_parsing.h"
#include "ui/macro_editor_model.h"
#include "ui/macro_editor_undo_stack.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace qs::ui;
using namespace qs::ui::testing;
using qs::model::ActionType;
using qs::model::MacroType;

TEST(MacroEditorModel, KeyLabels)
{
    const std::pair<const char*, const char*> cases[] = {
        {"space", "Space"},
        {"page up", "PgUp"},
        {"print screen", "PrtSc"},
        {"num 5", "Num 5"},
        {"num enter", "Num Enter"},
        {"a", "A"},
        {"f12", "F12"},
        {"caps lock", "Caps"},
        {"ESC", "Esc"},
        {"num *", "Num *"},
        {"[", "["},
        {"scroll lock", "ScrLk"},
    };
    for (const auto& [name, label] : cases) {
        EXPECT_EQ(MacroEditorModel::key_display_label(name), label) << name;
    }
}

TEST(MacroEditorModel, TracksLoadedAtCreationAndOnReset)
{
    // A repeat macro whose while_held is empty opens with its on_press actions ...
    MacroEditorModel repeat(macro_of(MacroType::repeat, {key_tap("a"), delay(5)}));
    EXPECT_EQ(types_of(repeat.state().track(TrackKey::single)),
              (std::vector<std::string>{"key_tap:a", "delay:5"}));
    // ... but a reset takes while_held as it is.
    repeat.load(false);
    EXPECT_TRUE(repeat.state().track(TrackKey::single).empty());

    MacroEditorModel unknown(macro_of(MacroType::once, {}));
    qs::model::MacroModel odd = macro_of(MacroType::once, {});
    odd.macro_type = qs::model::StoredChoice<MacroType>::parse("burst");
    odd.name = "";
    MacroEditorModel odd_model(odd);
    EXPECT_EQ(odd_model.state().type, MacroType::once);
    EXPECT_EQ(odd_model.state().name, "새 매크로");
}

TEST(MacroEditorModel, PairingCheckMessages)
{
    struct Case {
        const char* what;
        qs::model::MacroModel macro;
        std::string message;
    };
    const std::string only_up = "에 A 키 뗌만 있어.\n누름과 뗌을 세트로 넣어줘.";
    const Case cases[] = {
        {"down, delay, up", macro_of(MacroType::once, {key_down("a"), delay(10), key_up("a")}), ""},
        {"up alone", macro_of(MacroType::once, {key_up("a")}), "동작 줄" + only_up},
        {"down alone in a repeat", macro_of(MacroType::repeat, {}, {key_down("page up")}),
         "동작 줄에 PAGE UP 키 누름만 남아있어.\n반드시 대응되는 뗌 동작을 추가해야 저장할 수 "
         "있어."},
        {"sequence pairs across tracks",
         macro_of(MacroType::sequence, {key_down("ctrl")}, {key_tap("c")}, {key_up("ctrl")}), ""},
        {"sequence up before down",
         macro_of(MacroType::sequence, {}, {key_up("a")}, {key_down("a")}),
         "누르고 있을 때" + only_up},
        {"mouse button left open names the track of the latest down",
         macro_of(MacroType::sequence, {mouse(ActionType::mouse_down, "")}, {},
                  {mouse(ActionType::mouse_down, "left"), mouse(ActionType::mouse_up, "left")}),
         "누를 때에 마우스 left 누름만 남아있어.\n반드시 대응되는 뗌 동작을 추가해야 저장할 수 "
         "있어."},
        {"first unmatched in first-down order",
         macro_of(MacroType::once, {key_down("b"), key_down("a"), key_up("b")}),
         "동작 줄에 A 키 누름만 남아있어.\n반드시 대응되는 뗌 동작을 추가해야 저장할 수 있어."},
        {"taps, clicks and empty keys do not count",
         macro_of(MacroType::once, {key_tap("a"), mouse(ActionType::mouse_click), key_down("")}),
         ""},
        {"hidden tracks are not checked", macro_of(MacroType::once, {}, {key_down("a")}), ""},
    };
    for (const Case& c : cases) {
        MacroEditorModel model(c.macro);
        EXPECT_EQ(model.validate_balanced_inputs(), c.message) << c.what;
    }
}

TEST(MacroEditorModel, ResultPerType)
{
    const auto source =
        macro_of(MacroType::sequence, {key_tap("p")}, {key_tap("h")}, {key_tap("r")});
    struct Case {
        MacroType type;
        std::vector<std::string> on_press, while_held, on_release;
    };
    const Case cases[] = {
        {MacroType::sequence, {"key_tap:p"}, {"key_tap:h"}, {"key_tap:r"}},
        {MacroType::once, {"key_tap:p"}, {}, {}},
        {MacroType::repeat, {}, {"key_tap:p"}, {}},
        {MacroType::toggle, {}, {"key_tap:p"}, {}},
    };
    for (const Case& c : cases) {
        MacroEditorModel model(source);
        model.state().type = c.type;
        model.state().name = "  이름  ";
        const auto out = model.result();
        EXPECT_EQ(types_of(out.on_press), c.on_press);
        EXPECT_EQ(types_of(out.while_held), c.while_held);
        EXPECT_EQ(types_of(out.on_release), c.on_release);
        EXPECT_EQ(out.name, "이름");
        EXPECT_EQ(out.id, source.id);
        EXPECT_EQ(out.mouse_jiggle_interval_ms, 5);
    }
    qs::model::MacroModel unnamed = macro_of(MacroType::once, {});
    unnamed.id.clear();
    unnamed.trigger_key = "f5";
    MacroEditorModel model(unnamed);
    model.state().name = "   ";
    const auto out = model.result();
    EXPECT_EQ(out.name, "새 매크로");
    EXPECT_EQ(out.trigger_key, "f5");
    EXPECT_EQ(out.id.size(), 36u);
}

TEST(InlineValues, DelayField)
{
    struct Case {
        const char* text;
        bool seconds;
        std::optional<int> ms;
    };
    const Case cases[] = {
        {"2.5", true, 2500},       {"2500", true, 2500000},
        {"0.5", false, 0},         {"1.5", false, 2},
        {"40ms", false, 40},       {" 1.2초 ", true, 1200},
        {"1e3", false, 1000},      {"-5", false, 0},
        {"+7", false, 7},          {"abc", false, {}},
        {"", false, {}},           {"inf", false, {}},
        {"nan", false, {}},        {"0x10", false, {}},
        {"1,5", false, {}},        {"2147483647", false, 2147483647},
        {"2147483648", false, {}}, // one past the record's int: refused, not wrapped
        {"2147484", true, {}},     // 2 147 484 000 ms
        {"1e300", false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_delay_field(c.text, c.seconds), c.ms) << c.text;
    }
}

TEST(InlineValues, StandardDelayField)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"120", 120}, {" 120 MS ", 120}, {"2.5", 2},  {"3.5", 4},
        {"-1", 0},    {"ms", {}},        {"1 2", {}}, {"9999999999", {}},
    };
    for (const auto& [text, ms] : cases) {
        EXPECT_EQ(parse_standard_delay(text), ms) << text;
    }
}

TEST(InlineValues, CoordinateField)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"x=-15,", -15},
        {"y = 200.9", 200},
        {"x =", {}},
        {"-3.7", -3},
        {"X = 1e3", 1000},
        {"x = 5 7", 7},
        {"x = abc", {}},
        {"", {}},
        {"x = -2147483648", std::numeric_limits<int>::min()},
        {"x = 2147483648", {}},
        {"y = -2147483649", {}},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(parse_coordinate_field(text), value) << text;
    }
}

TEST(ActionClipboard, EncodesInTheStoredOrderWithSpacedSeparators)
{
    auto abs = move(ActionType::mouse_move_abs, 10, -2);
    EXPECT_EQ(ActionClipboardCodec::encode({key_down("a")}),
              R"({"app": "Quillstream PRO", "type": "actions", "version": 1, "actions": )"
              R"([{"action_type": "key_down", "key": "a", "ms": 0, "x": 0, "y": 0, )"
              R"("button": "left", "wheel": 0}]})");
    // No "coord_meta" member without metadata; metadata and non-ASCII text kept as they are.
    EXPECT_EQ(ActionClipboardCodec::encode({abs}).find("coord_meta"), std::string::npos);
    abs.coord_meta = {{"window", "메모장"}, {"dpi", 120}};
    abs.key = "é";
    const std::string text = ActionClipboardCodec::encode({abs});
    EXPECT_NE(text.find(R"("coord_meta": {"window": "메모장", "dpi": 120})"), std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("key": "é")"), std::string::npos);
    const auto back = ActionClipboardCodec::decode(text);
    ASSERT_EQ(back.actions.size(), 1u);
    EXPECT_EQ(back.actions[0], abs);
}

TEST(ActionClipboard, MalformedPayloads)
{
    using Status = ActionClipboardCodec::Status;
    struct Case {
        const char* what;
        std::string text;
        Status status;
        std::vector<std::string> actions;
        int skipped;
    };
    const std::string big(ActionClipboardCodec::PASTE_SIZE_LIMIT + 1, ' ');
    const Case cases[] = {
        {"plain text from elsewhere",
         R"({"actions":[{"action_type":"delay","ms":30}]})",
         Status::ok,
         {"delay:30"},
         0},
        {"not JSON", "hello", Status::unreadable, {}, 0},
        {"not UTF-8", "{\"actions\": [\xff]}", Status::unreadable, {}, 0},
        {"no actions list", R"({"app": "Quillstream PRO"})", Status::unreadable, {}, 0},
        {"actions not a list",
         R"({"actions": {"action_type": "delay"}})",
         Status::unreadable,
         {},
         0},
        {"a list at the top", R"([{"action_type": "delay"}])", Status::unreadable, {}, 0},
        {"too deep", std::string(200, '[') + std::string(200, ']'), Status::unreadable, {}, 0},
        {"over the size limit", big, Status::too_large, {}, 0},
        {"bad elements skipped one by one",
         R"({"actions": [1, {"key": "a"}, {"action_type": ""}, {"action_type": "key_tap", "key": 5},)"
         R"( {"action_type": "key_tap", "key": "b", "extra": true}, {"action_type": "teleport"},)"
         R"( {"action_type": "delay", "ms": 99999999999}]})",
         Status::ok,
         {"key_tap:b", "teleport"},
         5},
    };
    for (const Case& c : cases) {
        const auto decoded = ActionClipboardCodec::decode(c.text);
        EXPECT_EQ(decoded.status, c.status) << c.what;
        EXPECT_EQ(types_of(decoded.actions), c.actions) << c.what;
        EXPECT_EQ(decoded.skipped, c.skipped) << c.what;
    }
}

TEST(CommandPressGate, OnePhysicalPressRunsOnce)
{
    auto now = std::chrono::steady_clock::time_point{};
    CommandPressGate gate([&] { return now; });
    struct Step {
        const char* what;
        char source; // 'p' poll reading, 'k' key press, 'r' key auto-repeat, 'u' key release
        bool down;   // the poll's reading (for 'p' and 'u')
        bool runs;
    };
    const Step steps[] = {
        {"poll sees the press first", 'p', true, true},
        {"then its key event", 'k', true, false},
        {"poll still sees it", 'p', true, false},
        {"auto-repeat runs", 'r', true, true},
        {"auto-repeat runs again", 'r', true, true},
        {"release while the poll still sees it down", 'u', true, false},
        {"poll sees it down, same press", 'p', true, false},
        {"poll sees the release", 'p', false, false},
        {"next press: key event first", 'k', true, true},
        {"poll sees it afterwards", 'p', true, false},
        {"release", 'u', false, false},
        {"poll sees it up", 'p', false, false},
        {"press only the key event sees", 'k', true, true},
        {"its release", 'u', false, false},
        {"and the next one", 'k', true, true},
    };
    for (const Step& s : steps) {
        now += std::chrono::milliseconds(30);
        bool ran = false;
        switch (s.source) {
        case 'p':
            ran = gate.polled("delete", s.down);
            break;
        case 'k':
            ran = gate.key_pressed("delete", false);
            break;
        case 'r':
            ran = gate.key_pressed("delete", true);
            break;
        case 'u':
            gate.key_released("delete", s.down);
            break;
        }
        EXPECT_EQ(ran, s.runs) << s.what;
    }
}

TEST(CommandPressGate, APollRunWhoseKeyEventNeverCameDoesNotSwallowALaterPress)
{
    auto now = std::chrono::steady_clock::time_point{};
    CommandPressGate gate([&] { return now; });
    EXPECT_TRUE(gate.polled("paste", true)); // the keys went to another widget
    now += std::chrono::milliseconds(60);
    EXPECT_FALSE(gate.polled("paste", false));
    now += CommandPressGate::PAIRING_WINDOW + std::chrono::milliseconds(100);
    EXPECT_TRUE(gate.key_pressed("paste", false)); // a new press, seen by the key event only
    // Each command has its own mark.
    EXPECT_TRUE(gate.polled("copy", true));
    EXPECT_FALSE(gate.key_pressed("copy", false));
    EXPECT_TRUE(gate.key_pressed("cut", false));
}

TEST(MacroEditorUndoStack, UndoRedoAndTheirLimits)
{
    MacroEditorUndoStack stack;
    MacroEditorState a;
    MacroEditorState b = a;
    b.name = "b";
    MacroEditorState c = b;
    c.track(TrackKey::single).push_back(delay(5));
    stack.record(a, a); // no change, nothing recorded
    EXPECT_FALSE(stack.can_undo());
    stack.record(a, b);
    stack.record(b, c);
    EXPECT_EQ(stack.undo(c), b);
    EXPECT_EQ(stack.undo(b), a);
    EXPECT_FALSE(stack.undo(a).has_value());
    EXPECT_EQ(stack.redo(a), b);
    // A new edit drops the redo history.
    MacroEditorState d = b;
    d.standard_delay_ms = 7;
    stack.record(b, d);
    EXPECT_FALSE(stack.redo(d).has_value());
    for (int i = 0; i < 300; ++i) {
        MacroEditorState before = d;
        d.standard_delay_ms = 100 + i;
        stack.record(before, d);
    }
    int undos = 0;
    while (auto s = stack.undo(d)) {
        d = *s;
        ++undos;
    }
    EXPECT_EQ(undos, static_cast<int>(MacroEditorUndoStack::DEPTH));
}

// Sixteen large pastes, the way a hostile review filled the memory: the history keeps what fits
// in its budget, counted in bytes, and the newest edit stays undoable.
TEST(MacroEditorUndoStack, RepeatedLargePastesStayWithinTheByteBudget)
{
    MacroEditorUndoStack stack;
    MacroEditorState state;
    std::vector<qs::model::ActionModel> paste;
    for (int i = 0; i < 10000; ++i) {
        paste.push_back(i % 2 == 0 ? key_tap("a") : delay(i));
    }
    std::size_t high_water = 0;
    for (int round = 0; round < 16; ++round) {
        MacroEditorState before = state;
        auto& track = state.track(TrackKey::single);
        track.insert(track.end(), paste.begin(), paste.end());
        stack.record(before, state);
        high_water = std::max(high_water, stack.accounted_bytes());
        EXPECT_LE(stack.accounted_bytes(), MacroEditorUndoStack::BYTE_BUDGET) << round;
        ASSERT_TRUE(stack.can_undo()) << "the newest paste can be undone, round " << round;
    }
    // The history filled its budget instead of keeping all sixteen states.
    EXPECT_LT(stack.undo_count(), 16u);
    EXPECT_GT(high_water, MacroEditorUndoStack::BYTE_BUDGET / 2);

    // The states are counted honestly: at least the records themselves.
    const std::size_t largest = MacroEditorUndoStack::state_bytes(state);
    EXPECT_GE(largest, state.track(TrackKey::single).size() * sizeof(qs::model::ActionModel));

    // Undoing moves states to the redo side; the total stays bounded and adds up.
    std::size_t steps = 0;
    MacroEditorState shown = state;
    while (auto previous = stack.undo(shown)) {
        shown = std::move(*previous);
        ++steps;
        EXPECT_LE(stack.accounted_bytes(), MacroEditorUndoStack::BYTE_BUDGET);
    }
    EXPECT_GE(steps, 1u);
    EXPECT_EQ(shown.track(TrackKey::single).size() % paste.size(), 0u) << "a whole state came back";
    stack.clear();
    EXPECT_EQ(stack.accounted_bytes(), 0u);
}

// What a state is counted at grows with what it holds, deep coordinate notes included. A state
// larger than the whole budget is not kept rather than breaking the bound, and the steps before
// it go with it: undo goes back one step at a time, never past a step it cannot show.
TEST(MacroEditorUndoStack, StateBytesFollowTheContent)
{
    MacroEditorState empty;
    MacroEditorState with_note = empty;
    qs::model::ActionModel move_abs = move(qs::model::ActionType::mouse_move_abs, 1, 2);
    nlohmann::ordered_json note = "x";
    for (int i = 0; i < 50; ++i) {
        note = nlohmann::ordered_json{{"level", std::move(note)}, {"pad", std::string(100, 'p')}};
    }
    move_abs.coord_meta = note;
    with_note.track(TrackKey::single).push_back(move_abs);
    EXPECT_GT(MacroEditorUndoStack::state_bytes(with_note),
              MacroEditorUndoStack::state_bytes(empty) + 50 * 100);

    MacroEditorUndoStack small(MacroEditorUndoStack::state_bytes(with_note) - 1);
    small.record(empty, with_note);
    EXPECT_TRUE(small.can_undo()) << "the empty state fits";
    EXPECT_LE(small.accounted_bytes(), small.byte_budget());
    small.record(with_note, empty);
    EXPECT_LE(small.accounted_bytes(), small.byte_budget());
    EXPECT_FALSE(small.can_undo());
    EXPECT_EQ(small.accounted_bytes(), 0u);
}

} // namespace
