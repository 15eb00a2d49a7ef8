#include "engine/hardware_repeat.h"
#include "engine/macro_controller.h"
#include "engine/repeat_cycle.h"
#include "engine/run_registry.h"
#include "engine/trigger_tables.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qs::engine::test {
namespace {

TEST(TriggerIds, FromKeyModifierAndMouseTriggers)
{
    struct Case {
        std::string key, modifier, id;
        std::set<std::string> input_keys;
    };
    const std::vector<Case> cases = {
        {"A", "", "a", {"a"}},
        {"a", "Control", "ctrl+a", {"a", "ctrl"}},
        {"f1", "alt", "alt+f1", {"alt", "f1"}},
        {"Mouse Left", "ctrl", "mouse left", {}}, // a mouse trigger ignores the modifier
        {"wheel down", "", "wheel down", {}},
        {"   ", "ctrl", "", {}},
    };
    for (const auto& c : cases) {
        model::MacroModel m = macro("m", c.key, "once", {});
        m.trigger_modifier = c.modifier;
        EXPECT_EQ(macro_trigger_id(m), c.id) << c.key << "/" << c.modifier;
        EXPECT_EQ(macro_trigger_input_keys(m), c.input_keys) << c.key << "/" << c.modifier;
    }
}

TEST(TriggerTablesBuild, SortsTriggersIntoTheirTablesAndLaterEntriesWin)
{
    auto combo = macro("combo", "a", "once", {});
    combo.trigger_modifier = "ctrl";
    const auto tables = TriggerTables::build({
        macro("first", "b", "once", {}),
        macro("second", "B", "repeat", {}),
        combo,
        macro("wheel", "wheel up", "toggle", {}),
        macro("untriggered", "", "once", {}),
    });
    ASSERT_EQ(tables->macros.size(), 5u);
    ASSERT_TRUE(tables->trigger_map.count("b"));
    EXPECT_EQ(tables->trigger_map.at("b")->name, "second");
    EXPECT_EQ(tables->trigger_map.count("a"), 0u);
    EXPECT_EQ(tables->keyboard_macro("ctrl", "a")->name, "combo");
    EXPECT_EQ(tables->mouse_trigger_map.at("wheel up")->name, "wheel");
    EXPECT_EQ(tables->combo_trigger_keys.at("ctrl"), std::set<std::string>{"a"});
    EXPECT_TRUE(tables->combo_trigger_keys.at("alt").empty());
    EXPECT_EQ(tables->trigger_ids, (std::set<std::string>{"b", "ctrl+a", "wheel up"}));
}

TEST(RepeatWrapper, SplitsALeadingModifierHold)
{
    struct Case {
        const char* what;
        std::vector<model::ActionModel> actions;
        std::vector<model::ActionModel> start, body;
    };
    const std::vector<Case> cases = {
        {"shift wrapper with delays",
         {down("shift"), wait_ms(20), tap("a"), wait_ms(30), up("shift"), wait_ms(50)},
         {down("shift"), wait_ms(20)},
         {tap("a"), wait_ms(30)}},
        {"too short", {down("ctrl"), up("ctrl")}, {}, {down("ctrl"), up("ctrl")}},
        {"not a modifier", {down("a"), tap("b"), up("a")}, {}, {down("a"), tap("b"), up("a")}},
        {"other key released",
         {down("ctrl"), tap("b"), up("alt")},
         {},
         {down("ctrl"), tap("b"), up("alt")}},
        {"only delays between",
         {down("ctrl"), wait_ms(5), up("ctrl")},
         {},
         {down("ctrl"), wait_ms(5), up("ctrl")}},
        {"spelled differently",
         {down("Control"), tap("c"), up("ctrl")},
         {down("Control")},
         {tap("c")}},
    };
    for (const auto& c : cases) {
        auto [start, body] = split_repeat_modifier_wrapper(c.actions);
        EXPECT_EQ(start, c.start) << c.what;
        EXPECT_EQ(body, c.body) << c.what;
    }
}

TEST(HardwareRepeatEstimate, CycleLengthOfBoardLines)
{
    struct Case {
        std::vector<std::string> lines;
        double seconds;
    };
    const std::vector<Case> cases = {
        {{"KP|a", "WT|100"}, 0.160},
        {{}, 0.05},
        {{"WT|-40", "WT|x", "MC|L"}, 0.062},
        {{"MB|1|0|4", "MB|1|0|99", "MB|1|0|zz", "MB|1|0"}, (8 + 20 + 20 + 2 + 50) / 1000.0},
        {{"KD|a", "KU|a", "MD|L", "MU|L", "MV|1|1", "WH|1", "JSTART|3|5"}, 0.062},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(estimate_hardware_repeat_cycle_seconds(c.lines), c.seconds, 1e-9)
            << testing::PrintToString(c.lines);
    }
    std::vector<std::string> many(40, "WT|0");
    EXPECT_NEAR(estimate_hardware_repeat_cycle_seconds(many), 0.08, 1e-9);
    // The finish wait of a release: the estimate plus the margin.
    EXPECT_NEAR(estimate_hardware_repeat_cycle_seconds({"KP|a", "WT|100"}) +
                    HARDWARE_REPEAT_FINISH_MARGIN_SECONDS,
                3.41, 1e-9);
}

TEST(HardwareRepeatOutputKeys, KeysTheLoopTouches)
{
    EXPECT_EQ(hardware_repeat_keys_of_lines(
                  {"KD|Page Up", "KP|a", "KU|ctrl", "MV|3|0", "WT|5", "MC|L", "KP|", "RA"}),
              (std::set<std::string>{"page up", "a", "ctrl"}));
}

TEST(SequenceRunIdsTest, NewerPressReplacesOlderRun)
{
    SequenceRunIds ids;
    EXPECT_EQ(ids.start_sequence_run_id(""), 0u);
    const auto first = ids.start_sequence_run_id("F4");
    EXPECT_FALSE(ids.sequence_run_replaced("f4", first));
    const auto second = ids.start_sequence_run_id("f4");
    EXPECT_TRUE(ids.sequence_run_replaced("f4", first));
    ids.clear_sequence_run_id("f4", first); // not current: nothing changes
    EXPECT_EQ(ids.current_sequence_run_id("f4"), second);
    ids.clear_sequence_run_id("f4", second);
    EXPECT_FALSE(ids.sequence_run_replaced("f4", first)) << "no current run replaces nothing";
}

// Dispatch decisions that need no board: the link is simply not connected.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller_ = std::make_unique<MacroController>(device_);
        controller_->set_log_sink([](const std::string&) {});
        auto combo = macro("combo", "a", "once", {});
        combo.trigger_modifier = "ctrl";
        controller_->set_macros({combo, macro("plain_b", "b", "once", {}),
                                 macro("held", "c", "sequence", {}),
                                 macro("alt_b", "b", "once", {})});
    }
    void hold(const std::string& key, bool down)
    {
        controller_->keyboard_passthrough_state().with_lock(
            [&](input::KeyboardPassthroughState::Sets& s) {
                if (down) {
                    s.keyboard_physical_down.insert(key);
                } else {
                    s.keyboard_physical_down.erase(key);
                }
            });
    }
    std::string found(const std::string& key, bool pressed)
    {
        MacroPtr m = controller_->keyboard_macro_for_event(key, pressed);
        return m ? m->name : "-";
    }
    device::SerialDevice device_;
    std::unique_ptr<MacroController> controller_;
};

TEST_F(Dispatch, ModifierDecidesBetweenPlainAndCombinationTriggers)
{
    EXPECT_EQ(found("a", true), "-") << "a combination needs its modifier";
    EXPECT_EQ(found("b", true), "alt_b") << "the later mapping of a key wins";
    hold("ctrl", true);
    EXPECT_EQ(found("a", true), "combo");
    EXPECT_EQ(found("B", true), "-") << "a plain trigger never fires while ctrl is held";
    EXPECT_TRUE(controller_->configured_macro_trigger_blocks_typematic("a"));
    hold("ctrl", false);
    EXPECT_FALSE(controller_->configured_macro_trigger_blocks_typematic("a"));
    EXPECT_TRUE(controller_->configured_macro_trigger_blocks_typematic("b"));
    EXPECT_FALSE(controller_->configured_macro_trigger_blocks_typematic("z"));
    EXPECT_EQ(found("", true), "-");
}

TEST_F(Dispatch, ReleaseFindsOnlyPressedTriggersAndProfileSwitchDropsStaleOnes)
{
    EXPECT_EQ(found("c", false), "-");
    hold("c", true);
    controller_->handle_key_down(controller_->keyboard_macro_for_event("c", true));
    EXPECT_EQ(found("c", false), "held");
    EXPECT_TRUE(controller_->active_macro_blocks_key("C"));
    EXPECT_EQ(controller_->active_macro_trigger_input_keys(), std::set<std::string>{"c"});
    // A profile without that trigger: the id leaves the pressed set, but the run is still
    // tracked until its key-up or its release watch.
    controller_->set_macros({macro("other", "d", "once", {})});
    EXPECT_FALSE(controller_->runs().with_lock(
        [](const RunRegistry::Maps& m) { return m.pressed_triggers.count("c") != 0; }));
    EXPECT_TRUE(controller_->macro_trigger_runtime_active("c"));
    hold("c", false);
    EXPECT_TRUE(wait_until(2.0, [&] { return !controller_->macro_trigger_runtime_active("c"); }))
        << "the release watch ends a run whose macro left the tables";
}

} // namespace
} // namespace qs::engine::test
