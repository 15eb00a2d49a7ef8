#include "model/action_model.h"
#include "model/active_profile_macros.h"
#include "model/macro_model.h"
#include "model/profile_model.h"
#include "model/rp_trigger_output.h"
#include "model/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

namespace qs::model {
namespace {

using nlohmann::ordered_json;

std::vector<std::string> keys_of(const ordered_json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

TEST(ActionModel, LabelPerType)
{
    struct Row {
        ActionModel action;
        std::string expected;
    };
    const auto make = [](std::string type) {
        ActionModel a;
        a.action_type = model::StoredChoice<model::ActionType>::parse(std::move(type));
        a.key = "page up";
        a.ms = 250;
        a.x = -12;
        a.y = 340;
        a.button = "right";
        a.wheel = -3;
        return a;
    };
    const std::vector<Row> rows = {
        {make("key_down"), "키 누름\npage up"},
        {make("key_up"), "키 뗌\npage up"},
        {make("key_tap"), "키 탭\npage up"},
        {make("delay"), "지연\n250 ms"},
        {make("mouse_click"), "마우스 클릭\nright"},
        {make("mouse_down"), "마우스 누름\nright"},
        {make("mouse_up"), "마우스 뗌\nright"},
        {make("mouse_move_abs"), "좌표로 이동\nX:-12, Y:340"},
        {make("mouse_move_rel"), "상대 이동\nX:-12, Y:340"},
        {make("wheel"), "휠\n-3"},
        {make("teleport"), "teleport"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.action.label(), row.expected) << row.action.action_type.text();
    }
}

TEST(ActionModel, TypeWordsAreReadOnceAndAnUnknownWordIsWrittenBackAsItCame)
{
    for (const auto& [type, word] : ChoiceNames<ActionType>::names) {
        SCOPED_TRACE(word);
        EXPECT_EQ(to_string(type), word);
        const auto action = ActionModel::from_dict(ordered_json{{"action_type", word}});
        ASSERT_TRUE(action.has_value());
        EXPECT_EQ(action->action_type, type);
    }
    for (const std::string word : {"teleport", "Key_Down", " delay", ""}) {
        SCOPED_TRACE(word);
        ActionModel written;
        written.action_type = StoredChoice<ActionType>::parse(word);
        written.ms = 7;
        const ordered_json stored = written.to_dict();
        const auto action = ActionModel::from_dict(stored);
        ASSERT_TRUE(action.has_value());
        EXPECT_EQ(action->action_type, ActionType::other);
        EXPECT_EQ(action->action_type.text(), word);
        EXPECT_EQ(action->to_dict().dump(), stored.dump());
    }
}

TEST(ActionModel, MouseButtonCodesFallBackToLeft)
{
    EXPECT_EQ(mouse_button_code("left"), "L");
    EXPECT_EQ(mouse_button_code("right"), "R");
    EXPECT_EQ(mouse_button_code("middle"), "M");
    EXPECT_EQ(mouse_button_code("Right"), "L");
    EXPECT_EQ(mouse_button_code(""), "L");
    EXPECT_EQ(mouse_button_code("x1"), "L");
}

TEST(ActionModel, StoredFormKeepsKeyOrderAndLeavesOutEmptyCoordMeta)
{
    ActionModel plain;
    plain.action_type = model::ActionType::key_tap;
    plain.key = "a";
    const auto stored = plain.to_dict();
    EXPECT_EQ(keys_of(stored),
              (std::vector<std::string>{"action_type", "key", "ms", "x", "y", "button", "wheel"}));
    EXPECT_EQ(stored.dump(), R"({"action_type":"key_tap","key":"a","ms":0,"x":0,"y":0,)"
                             R"("button":"left","wheel":0})");

    ActionModel move;
    move.action_type = model::ActionType::mouse_move_abs;
    move.coord_meta = ordered_json::parse(R"({"window_title":"메모장","dpi":144})");
    const auto with_meta = move.to_dict();
    ASSERT_TRUE(with_meta.contains("coord_meta"));
    EXPECT_EQ(keys_of(with_meta).back(), "coord_meta");
    EXPECT_EQ(ActionModel::from_dict(with_meta), move);
}

TEST(ActionModel, ReadsMissingAndNullKeysAsDefaults)
{
    const auto action =
        ActionModel::from_dict(ordered_json::parse(R"({"action_type":"delay","ms":80,"key":null,)"
                                                   R"("coord_meta":null,"y":12.0})"));
    ASSERT_TRUE(action.has_value());
    EXPECT_EQ(action->action_type, ActionType::delay);
    EXPECT_EQ(action->ms, 80);
    EXPECT_EQ(action->key, "");
    EXPECT_EQ(action->y, 12);
    EXPECT_EQ(action->button, "left");
    EXPECT_TRUE(action->coord_meta.is_object());
    EXPECT_TRUE(action->coord_meta.empty());
}

TEST(ActionModel, RejectsEntriesItCannotPlayAsStored)
{
    struct Row {
        const char* json;
        const char* reason_part;
    };
    const std::vector<Row> rows = {
        {R"("key_tap")", "not an object"},
        {R"({"key":"a"})", "no \"action_type\""},
        {R"({"action_type":"key_tap","key":"a","repeat":3})", "unknown key \"repeat\""},
        {R"({"action_type":"delay","ms":"100 ms"})", "\"ms\""},
        {R"({"action_type":"delay","ms":1.5})", "\"ms\""},
        {R"({"action_type":"delay","ms":99999999999})", "\"ms\""},
        {R"({"action_type":"delay","ms":true})", "\"ms\""},
        {R"({"action_type":"key_tap","key":65})", "\"key\""},
        {R"({"action_type":"mouse_click","button":["left"]})", "\"button\""},
        {R"({"action_type":"mouse_move_abs","coord_meta":[1,2]})", "\"coord_meta\""},
        {R"({"action_type":7})", "\"action_type\""},
    };
    for (const auto& row : rows) {
        std::string error;
        EXPECT_FALSE(ActionModel::from_dict(ordered_json::parse(row.json), &error)) << row.json;
        EXPECT_NE(error.find(row.reason_part), std::string::npos) << row.json << " -> " << error;
    }
}

TEST(MacroModel, StoredFormKeepsKeyOrderAndForcesJiggleInterval)
{
    MacroModel macro;
    macro.name = "연사";
    macro.id = "11111111-2222-4333-8444-555555555555";
    macro.mouse_jiggle_interval_ms = 40;
    macro.on_press.push_back(
        ActionModel{ActionType::key_tap, "a", 0, 0, 0, "left", 0, ordered_json::object()});

    const auto stored = macro.to_dict();
    EXPECT_EQ(keys_of(stored), (std::vector<std::string>{
                                   "name", "trigger_key", "macro_type", "standard_delay_enabled",
                                   "standard_delay_ms", "trigger_modifier", "mouse_jiggle_enabled",
                                   "mouse_jiggle_interval_ms", "description", "id", "on_press",
                                   "while_held", "on_release"}));
    EXPECT_EQ(stored["mouse_jiggle_interval_ms"], 5);

    auto on_disk = stored;
    on_disk["mouse_jiggle_interval_ms"] = 40;
    const auto read = MacroModel::from_dict(on_disk);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->mouse_jiggle_interval_ms, 5);
    EXPECT_EQ(read->to_dict(), stored);
}

TEST(MacroModel, ReadingFillsDefaultsAndNormalises)
{
    const auto macro = MacroModel::from_dict(ordered_json::parse(
        R"({"trigger_modifier":" Control ","mouse_jiggle_enabled":"false","on_press":null})"));
    ASSERT_TRUE(macro.has_value());
    EXPECT_EQ(macro->name, "새 매크로");
    EXPECT_EQ(macro->trigger_key, "");
    EXPECT_EQ(macro->macro_type, MacroType::once);
    EXPECT_FALSE(macro->standard_delay_enabled);
    EXPECT_EQ(macro->standard_delay_ms, 50);
    EXPECT_EQ(macro->trigger_modifier, "ctrl");
    // Stored truth values follow the old reader: a non-empty text is true.
    EXPECT_TRUE(macro->mouse_jiggle_enabled);
    EXPECT_TRUE(macro->on_press.empty());

    const auto zero = MacroModel::from_dict(ordered_json::parse(R"({"mouse_jiggle_enabled":0})"));
    ASSERT_TRUE(zero.has_value());
    EXPECT_FALSE(zero->mouse_jiggle_enabled);
}

TEST(MacroModel, MissingIdGetsAFreshUuidEachRead)
{
    const auto stored = ordered_json::parse(R"({"name":"x","id":""})");
    const auto first = MacroModel::from_dict(stored);
    const auto second = MacroModel::from_dict(stored);
    ASSERT_TRUE(first && second);
    const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(first->id, uuid4)) << first->id;
    EXPECT_TRUE(std::regex_match(second->id, uuid4)) << second->id;
    EXPECT_NE(first->id, second->id);
}

TEST(MacroModel, RejectsWrongTypesAndUnreadableStepsButOnlyNotesUnknownKeys)
{
    struct Row {
        const char* json;
        const char* reason_part;
    };
    const std::vector<Row> rows = {
        {R"([1,2])", "not an object"},
        {R"({"trigger_key":5})", "\"trigger_key\""},
        {R"({"standard_delay_ms":"fifty"})", "\"standard_delay_ms\""},
        {R"({"macro_type":["once"]})", "\"macro_type\""},
        {R"({"trigger_modifier":true})", "\"trigger_modifier\""},
        {R"({"on_press":{"action_type":"key_tap"}})", "\"on_press\""},
        {R"({"while_held":[{"action_type":"key_tap"},"oops"]})", "step 2"},
        {R"({"on_release":[{"action_type":"key_up","key":"a","extra":1}]})", "\"extra\""},
    };
    for (const auto& row : rows) {
        std::string error;
        EXPECT_FALSE(MacroModel::from_dict(ordered_json::parse(row.json), &error)) << row.json;
        EXPECT_NE(error.find(row.reason_part), std::string::npos) << row.json << " -> " << error;
    }

    std::vector<std::string> ignored;
    const auto macro = MacroModel::from_dict(
        ordered_json::parse(R"({"name":"a","color":"red","hotkey":"f1"})"), nullptr, &ignored);
    ASSERT_TRUE(macro.has_value());
    EXPECT_EQ(ignored, (std::vector<std::string>{"color", "hotkey"}));
}

TEST(MacroModel, TypeListLabels)
{
    EXPECT_EQ(macro_type_list_label("once"), "반복없음");
    EXPECT_EQ(macro_type_list_label("repeat"), "반복");
    EXPECT_EQ(macro_type_list_label("toggle"), "토글");
    EXPECT_EQ(macro_type_list_label("sequence"), "시퀀스");
    EXPECT_EQ(macro_type_list_label("burst"), "burst");
}

TEST(MacroModel, TypeWordsAreReadOnceAndAnUnknownWordIsWrittenBackAsItCame)
{
    const std::vector<std::pair<std::string, MacroType>> cases{
        {"once", MacroType::once},     {"repeat", MacroType::repeat},
        {"toggle", MacroType::toggle}, {"sequence", MacroType::sequence},
        {"burst", MacroType::other},   {"Once", MacroType::other},
        {"", MacroType::other}};
    for (const auto& [word, type] : cases) {
        SCOPED_TRACE(word);
        ordered_json stored = MacroModel{}.to_dict();
        stored["macro_type"] = word;
        stored["id"] = "m1";
        stored["name"] = "n";
        const auto macro = MacroModel::from_dict(stored);
        ASSERT_TRUE(macro.has_value());
        EXPECT_EQ(macro->macro_type, type);
        EXPECT_EQ(macro->macro_type.text(), word);
        EXPECT_EQ(macro->to_dict().dump(), stored.dump());
        if (type != MacroType::other) {
            EXPECT_EQ(to_string(type), word);
        }
    }
}

TEST(ProfileModel, MappingsAreNormalisedAndALaterDuplicateWinsInPlace)
{
    const auto profile = ProfileModel::from_dict(ordered_json::parse(R"({
        "id": "", "name": "",
        "mappings": {"Left Ctrl": "m1", "F5": "m2", "ctrl": "m3", "  ": "m4", "a": "",
                     "b": 7, "NumPad 7": "m5"}})"));
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->name, "프로필");
    EXPECT_EQ(profile->id.size(), 36u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ctrl", "m3"}, {"f5", "m2"}, {"num 7", "m5"}};
    EXPECT_EQ(profile->mappings, expected);
    ASSERT_NE(profile->mapped_macro_id("Right Ctrl"), nullptr);
    EXPECT_EQ(*profile->mapped_macro_id("Right Ctrl"), "m3");
}

TEST(ProfileModel, EditingMappingsKeepsOneEntryPerKey)
{
    ProfileModel profile{"p", "기본", {}};
    EXPECT_TRUE(profile.set_mapping("PageUp", "m1"));
    EXPECT_TRUE(profile.set_mapping("a", "m2"));
    EXPECT_TRUE(profile.set_mapping("page up", "m3"));
    EXPECT_FALSE(profile.set_mapping(" ", "m4"));
    EXPECT_FALSE(profile.set_mapping("b", ""));
    EXPECT_EQ(profile.mappings,
              (std::vector<std::pair<std::string, std::string>>{{"page up", "m3"}, {"a", "m2"}}));
    EXPECT_TRUE(profile.remove_mapping("PAGEUP"));
    EXPECT_FALSE(profile.remove_mapping("page up"));
    EXPECT_EQ(profile.to_dict().dump(), R"({"id":"p","name":"기본","mappings":{"a":"m2"}})");
}

TEST(ActiveProfileMacros, OneCopyPerMappingOfTheActiveProfileOnly)
{
    AppData data;
    const auto macro = [](std::string id, std::string name) {
        MacroModel m;
        m.id = std::move(id);
        m.name = std::move(name);
        m.trigger_key = "stale"; // what the library holds never arms anything
        return m;
    };
    data.macros = {macro("m1", "hello"), macro("m2", "bye")};
    data.profiles = {ProfileModel{"other", "다른", {{"x", "m1"}}},
                     ProfileModel{"main",
                                  "기본",
                                  {{"f5", "m2"}, {"Page Up", "m1"}, {"a", "gone"}, {"b", "m2"}}}};
    data.active_profile_id = "main";

    const auto armed = active_profile_macros(data);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& m : armed) {
        got.emplace_back(m.trigger_key, m.name);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"f5", "bye"}, {"page up", "hello"}, {"b", "bye"}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(data.macros[0].trigger_key, "stale"); // copies, not the library's records

    data.active_profile_id = "missing";
    EXPECT_TRUE(active_profile_macros(data).empty());
}

TEST(Uuid, ManyIdsAreDistinctVersion4Texts)
{
    std::set<std::string> ids;
    for (int i = 0; i < 2000; ++i) {
        ids.insert(new_uuid4());
    }
    EXPECT_EQ(ids.size(), 2000u);
    for (const auto& id : ids) {
        ASSERT_EQ(id.size(), 36u);
        ASSERT_EQ(id[14], '4');
        ASSERT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    }
}

TEST(RpTriggerOutput, DoneWakesAWaiterAndResultsAreVisible)
{
    RpTriggerOutput output;
    EXPECT_EQ(output.reason, "passthrough");
    EXPECT_FALSE(output.done.wait(0.0));

    std::thread worker([&] {
        output.success = true;
        output.completed_at = 12.5;
        output.done.set();
    });
    // Generous limit: the worker only has to be scheduled once.
    EXPECT_TRUE(output.done.wait(30.0));
    worker.join();
    EXPECT_TRUE(output.success);
    EXPECT_EQ(output.completed_at, 12.5);
    EXPECT_TRUE(output.done.is_set());
    EXPECT_TRUE(output.done.wait(0.0));
}

} // namespace
} // namespace qs::model
