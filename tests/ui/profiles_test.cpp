// Profiles of the main window: the four menu operations and what each saves, switching from
// the box and by Win+F hotkey (with the engine's and the window's rate limits), reordering with
// the box's arrow buttons and its guards, and mapping macros to keys.
#include "engine/macro_controller.h"
#include "platform/clock.h"
#include "ui/main_window.h"
#include "ui/reorderable_profile_combo_box.h"
#include "ui/ui_test_support.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using qs::ui::MainWindow;
using qs::ui::ProfileComboListView;
using qs::ui::ReorderableProfileComboBox;
using namespace qs::ui::testing;
using Mappings = std::vector<std::pair<std::string, std::string>>;

// Four profiles; the active one maps "a" to A and "f" to B.
constexpr const char* LIBRARY = R"({
  "version": 2,
  "active_profile_id": "p1",
  "profiles": [
    {"id": "p1", "name": "기본", "mappings": {"a": "A", "f": "B"}},
    {"id": "p2", "name": "게임", "mappings": {"f": "A"}},
    {"id": "p3", "name": "문서", "mappings": {}},
    {"id": "p4", "name": "넷째", "mappings": {}}
  ],
  "macros": [
    {"name": "첫째", "id": "A"},
    {"name": "둘째", "id": "B"},
    {"name": "셋째", "id": "C", "trigger_modifier": "ctrl"}
  ]
})";

class ProfilesTest : public ::testing::Test {
protected:
    std::unique_ptr<MainWindow> start(const std::string& file = LIBRARY)
    {
        app.write_macro_file(file);
        auto options = app.options(prompts);
        options.clock = &clock;
        auto window = std::make_unique<MainWindow>(std::move(options));
        QCoreApplication::processEvents();
        return window;
    }

    nlohmann::ordered_json stored() const
    {
        return nlohmann::ordered_json::parse(TempApp::read(app.paths.data_file()));
    }

    std::vector<std::string> stored_profile_ids() const
    {
        std::vector<std::string> ids;
        const auto raw = stored();
        for (const auto& p : raw["profiles"]) {
            ids.push_back(p["id"].get<std::string>());
        }
        return ids;
    }

    Mappings stored_mappings(const std::string& id) const
    {
        Mappings out;
        const auto raw = stored();
        for (const auto& p : raw["profiles"]) {
            if (p["id"] == id) {
                for (const auto& [key, value] : p["mappings"].items()) {
                    out.emplace_back(key, value.get<std::string>());
                }
            }
        }
        return out;
    }

    static std::vector<std::string> profile_names(const MainWindow& w)
    {
        std::vector<std::string> names;
        for (const auto& p : w.profiles()) {
            names.push_back(p.name);
        }
        return names;
    }

    static QStringList log_lines(MainWindow& w)
    {
        return w.log_edit->toPlainText().split(QLatin1Char('\n'));
    }

    static int count_lines(MainWindow& w, const QString& line)
    {
        return static_cast<int>(log_lines(w).count(line));
    }

    static std::vector<std::string> armed_keys(MainWindow& w)
    {
        std::vector<std::string> keys;
        for (const auto& m : w.controller().trigger_tables()->macros) {
            keys.push_back(m->trigger_key + "=" + m->id);
        }
        return keys;
    }

    static int macro_index(const MainWindow& w, const std::string& id)
    {
        for (std::size_t i = 0; i < w.macros().size(); ++i) {
            if (w.macros()[i].id == id) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    qs::platform::ManualClock clock;
    TempApp app;
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
};

// --- the menu operations ------------------------------------------------------------------------

TEST_F(ProfilesTest, AddAndRenameTakeTheTrimmedNameAndIgnoreCancelOrBlank)
{
    struct Case {
        std::optional<QString> answer;
        std::optional<std::string> saved_name; // nothing: no change at all
    };
    const std::vector<Case> cases = {
        {QStringLiteral("  게임 2  "), "게임 2"},
        {std::nullopt, std::nullopt},
        {QStringLiteral("   "), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.value_or(QStringLiteral("<cancel>")).toStdString());
        {
            auto w = start();
            const std::string before = TempApp::read(app.paths.data_file());
            prompts->text_answers = {c.answer};
            w->add_profile();
            ASSERT_EQ(prompts->boxes.back().title, QStringLiteral("새 프로필"));
            EXPECT_EQ(prompts->boxes.back().text, QStringLiteral("프로필 이름 | 새 프로필"));
            if (!c.saved_name) {
                EXPECT_EQ(w->profiles().size(), 4u);
                EXPECT_EQ(w->active_profile_id(), "p1");
                EXPECT_EQ(TempApp::read(app.paths.data_file()), before);
            } else {
                ASSERT_EQ(w->profiles().size(), 5u);
                const auto& added = w->profiles().back();
                EXPECT_EQ(added.name, *c.saved_name);
                EXPECT_EQ(added.id.size(), 36u);
                EXPECT_TRUE(added.mappings.empty());
                EXPECT_EQ(w->active_profile_id(), added.id);
                EXPECT_EQ(stored()["active_profile_id"], added.id);
                EXPECT_EQ(stored()["profiles"][4]["name"], *c.saved_name);
                EXPECT_EQ(w->profile_combo->currentText(),
                          QStringLiteral("5. ") + QString::fromStdString(*c.saved_name));
                // The armed macros are the new, empty profile's.
                EXPECT_TRUE(armed_keys(*w).empty());
            }
        }
        {
            auto w = start();
            const std::string before = TempApp::read(app.paths.data_file());
            prompts->text_answers = {c.answer};
            w->rename_profile();
            EXPECT_EQ(prompts->boxes.back().title, QStringLiteral("프로필 이름 변경"));
            EXPECT_EQ(prompts->boxes.back().text, QStringLiteral("프로필 이름 | 기본"));
            if (!c.saved_name) {
                EXPECT_EQ(w->profiles()[0].name, "기본");
                EXPECT_EQ(TempApp::read(app.paths.data_file()), before);
            } else {
                EXPECT_EQ(w->profiles()[0].name, *c.saved_name);
                EXPECT_EQ(stored()["profiles"][0]["name"], *c.saved_name);
                EXPECT_EQ(w->profile_combo->itemText(0),
                          QStringLiteral("1. ") + QString::fromStdString(*c.saved_name));
            }
        }
    }
}

TEST_F(ProfilesTest, ADuplicateHasItsOwnMappingTable)
{
    auto w = start();
    w->on_key_selected(QStringLiteral("a"));
    w->duplicate_profile();
    ASSERT_EQ(w->profiles().size(), 5u);
    const std::string copy_id = w->profiles().back().id;
    EXPECT_EQ(w->profiles().back().name, "기본 - 복제");
    EXPECT_EQ(w->active_profile_id(), copy_id);
    EXPECT_FALSE(w->selected_key().has_value());
    EXPECT_EQ(stored_mappings(copy_id), (Mappings{{"a", "A"}, {"f", "B"}}));
    EXPECT_EQ(count_lines(*w, QStringLiteral("프로필 복제: 기본 → 기본 - 복제")), 1);

    // Changing the copy leaves the source alone, in memory and in the file.
    w->map_macro_to_key(macro_index(*w, "C"), QStringLiteral("a"));
    w->reset_mapping_to_default(QStringLiteral("f"));
    EXPECT_EQ(stored_mappings(copy_id), (Mappings{{"a", "C"}}));
    EXPECT_EQ(stored_mappings("p1"), (Mappings{{"a", "A"}, {"f", "B"}}));
    EXPECT_EQ(w->profiles()[0].mappings, (Mappings{{"a", "A"}, {"f", "B"}}));
}

TEST_F(ProfilesTest, DeletingTheActiveProfileActivatesTheFirstAndKeepsTheMacros)
{
    auto w = start(std::string(LIBRARY).replace(std::string(LIBRARY).find("\"p1\""), 4, "\"p3\""));
    ASSERT_EQ(w->active_profile_id(), "p3");

    prompts->answers = {false};
    w->delete_profile();
    EXPECT_EQ(prompts->boxes.back().text, QStringLiteral("'문서' 프로필을 삭제할까?"));
    EXPECT_EQ(w->profiles().size(), 4u);

    w->on_key_selected(QStringLiteral("f"));
    prompts->answers = {true};
    w->delete_profile();
    EXPECT_EQ(profile_names(*w), (std::vector<std::string>{"기본", "게임", "넷째"}));
    EXPECT_EQ(w->active_profile_id(), "p1");
    EXPECT_FALSE(w->selected_key().has_value());
    EXPECT_EQ(stored_profile_ids(), (std::vector<std::string>{"p1", "p2", "p4"}));
    EXPECT_EQ(stored()["active_profile_id"], "p1");
    EXPECT_EQ(w->macros().size(), 3u);
    EXPECT_EQ(w->macro_list->count(), 3);
    EXPECT_EQ(armed_keys(*w), (std::vector<std::string>{"a=A", "f=B"}));
}

TEST_F(ProfilesTest, TheLastProfileCannotBeDeleted)
{
    auto w = start(R"({"version": 2, "active_profile_id": "solo",
        "profiles": [{"id": "solo", "name": "하나", "mappings": {"a": "A"}}],
        "macros": [{"name": "첫째", "id": "A"}]})");
    const std::string before = TempApp::read(app.paths.data_file());
    w->delete_profile();
    ASSERT_EQ(prompts->boxes.size(), 1u);
    EXPECT_EQ(prompts->boxes[0].kind, "information");
    EXPECT_EQ(prompts->boxes[0].title, QStringLiteral("안내"));
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("마지막 프로필은 삭제할 수 없어."));
    EXPECT_EQ(w->profiles().size(), 1u);
    EXPECT_EQ(TempApp::read(app.paths.data_file()), before);
}

TEST_F(ProfilesTest, TheProfileMenuOffersTheFourOperationsAndTheAppLinks)
{
    auto w = start();
    std::unique_ptr<QMenu> menu(w->build_profile_menu());
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            texts << action->text();
        }
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("새 프로필"), QStringLiteral("프로필 복제"),
                                  QStringLiteral("이름 변경"), QStringLiteral("삭제"),
                                  QStringLiteral("앱 연결…")}));
    menu->actions()[1]->trigger();
    EXPECT_EQ(w->profiles().size(), 5u);
}

// --- switching ----------------------------------------------------------------------------------

TEST_F(ProfilesTest, SwitchingInTheBoxSavesTheSelectionAndArmsThatProfile)
{
    auto w = start();
    w->on_key_selected(QStringLiteral("a"));
    w->profile_combo->setCurrentIndex(1);
    EXPECT_EQ(w->active_profile_id(), "p2");
    EXPECT_FALSE(w->selected_key().has_value());
    EXPECT_EQ(stored()["active_profile_id"], "p2");
    EXPECT_EQ(armed_keys(*w), (std::vector<std::string>{"f=A"}));
    EXPECT_EQ(w->profile_combo->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("Win+F2"));
}

TEST_F(ProfilesTest, HotkeySwitchDebouncesAndReportsMissingOrKeptProfiles)
{
    auto w = start();
    struct Step {
        int index;
        double advance; // seconds before the request
        std::string active_after;
        QString log; // the last log line after the step ("" = no new line)
    };
    const std::vector<Step> steps = {
        {2, 0.0, "p3", QStringLiteral("프로필 전환: Win+F3 → 문서")},
        {2, 0.1, "p3", QString()}, // within 0.18 s: dropped silently
        {2, 0.1, "p3", QStringLiteral("프로필 유지: 문서")},
        {4, 0.0, "p3", QStringLiteral("Win+F5: 해당 순서의 프로필이 없음")},
        {0, 0.0, "p1", QStringLiteral("프로필 전환: Win+F1 → 기본")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.index);
        clock.advance(step.advance);
        const int lines_before = static_cast<int>(log_lines(*w).size());
        w->switch_profile_by_hotkey(step.index);
        EXPECT_EQ(w->active_profile_id(), step.active_after);
        EXPECT_EQ(stored()["active_profile_id"], step.active_after);
        const QStringList lines = log_lines(*w);
        if (step.log.isEmpty()) {
            EXPECT_EQ(lines.size(), lines_before);
        } else {
            EXPECT_EQ(lines.back(), step.log);
        }
    }
    EXPECT_EQ(count_lines(*w, QStringLiteral("프로필 전환: Win+F3 → 문서")), 1);
    EXPECT_EQ(armed_keys(*w), (std::vector<std::string>{"a=A", "f=B"}));
}

TEST_F(ProfilesTest, TheEngineRequestReachesTheWindowThroughItsRateLimits)
{
    auto w = start();
    // A request and its repeat 0.05 s later: the engine drops the second.
    w->controller().request_profile_switch(1);
    clock.advance(0.05);
    w->controller().request_profile_switch(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->active_profile_id(), "p2");
    EXPECT_EQ(count_lines(*w, QStringLiteral("프로필 전환: Win+F2 → 게임")), 1);
    // 0.15 s after the first: the request passes, its emission does not (0.18 s).
    clock.advance(0.1);
    w->controller().request_profile_switch(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(count_lines(*w, QStringLiteral("프로필 유지: 게임")), 0);
    // 0.1 s later: within 0.12 s of that accepted request, dropped again.
    clock.advance(0.1);
    w->controller().request_profile_switch(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(count_lines(*w, QStringLiteral("프로필 유지: 게임")), 0);
    clock.advance(0.1);
    w->controller().request_profile_switch(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(count_lines(*w, QStringLiteral("프로필 유지: 게임")), 1);
}

// --- reordering ---------------------------------------------------------------------------------

TEST_F(ProfilesTest, AReorderResultIsTakenOnlyWhenItIsAPermutation)
{
    struct Case {
        const char* what;
        QStringList ids;
        QString active;
        std::vector<std::string> order_after;
        std::string active_after;
        bool saved;
    };
    const std::vector<Case> cases = {
        {"moved", {"p2", "p1", "p3", "p4"}, "p1", {"p2", "p1", "p3", "p4"}, "p1", true},
        {"moved, empty ids dropped, other active",
         {"", "p4", "p3", "p2", "", "p1"},
         "p3",
         {"p4", "p3", "p2", "p1"},
         "p3",
         true},
        {"unknown active id kept",
         {"p2", "p1", "p3", "p4"},
         "zz",
         {"p2", "p1", "p3", "p4"},
         "p1",
         true},
        {"unchanged", {"p1", "p2", "p3", "p4"}, "p2", {"p1", "p2", "p3", "p4"}, "p1", false},
        {"one missing", {"p2", "p1", "p3"}, "p1", {"p1", "p2", "p3", "p4"}, "p1", false},
        {"a stranger", {"p2", "p1", "p3", "zz"}, "p1", {"p1", "p2", "p3", "p4"}, "p1", false},
        {"a duplicate", {"p2", "p2", "p3", "p4"}, "p1", {"p1", "p2", "p3", "p4"}, "p1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = start();
        const std::string before = TempApp::read(app.paths.data_file());
        // The box shows something else: a discarded result puts the model's order back.
        w->profile_combo->set_profiles({{QStringLiteral("x"), QStringLiteral("x")}},
                                       QStringLiteral("x"));
        w->on_profile_order_changed(c.ids, c.active);
        std::vector<std::string> order;
        for (const auto& p : w->profiles()) {
            order.push_back(p.id);
        }
        EXPECT_EQ(order, c.order_after);
        EXPECT_EQ(w->active_profile_id(), c.active_after);
        if (c.saved) {
            EXPECT_EQ(stored_profile_ids(), c.order_after);
            EXPECT_EQ(log_lines(*w).back(), QStringLiteral("프로필 순서 저장"));
        } else {
            EXPECT_EQ(TempApp::read(app.paths.data_file()), before);
        }
        if (std::string(c.what) != "unchanged") {
            QStringList shown = w->profile_combo->profile_ids();
            EXPECT_EQ(shown.size(), 4);
            EXPECT_EQ(shown.front().toStdString(), c.order_after.front());
        }
    }
}

// Presses the arrow of `row` in the open list as a mouse would.
void press_arrow(ReorderableProfileComboBox& box, int row, int direction)
{
    ProfileComboListView* view = box.list_view();
    const QRect rect = view->visualRect(box.model()->index(row, 0));
    const QRect button = direction < 0 ? ProfileComboListView::up_button_rect(rect)
                                       : ProfileComboListView::down_button_rect(rect);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, button.center());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, button.center());
}

TEST_F(ProfilesTest, AnArrowMovesTheRowKeepsTheListOpenAndTheActiveProfile)
{
    auto w = start();
    w->show();
    ReorderableProfileComboBox& box = *w->profile_combo;
    box.showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.list_view()->isVisible(); }, 2000));

    // Profile 3 moves up.
    press_arrow(box, 2, -1);
    EXPECT_EQ(box.itemText(1), QStringLiteral("2. 문서"));
    EXPECT_EQ(box.itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("Win+F2"));
    EXPECT_EQ(box.itemText(2), QStringLiteral("3. 게임"));
    EXPECT_EQ(box.current_profile_id(), QStringLiteral("p1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored_profile_ids()[1] == "p3"; }, 2000));
    EXPECT_EQ(stored_profile_ids(), (std::vector<std::string>{"p1", "p3", "p2", "p4"}));
    EXPECT_EQ(w->active_profile_id(), "p1");
    EXPECT_EQ(stored()["active_profile_id"], "p1");
    QTest::qWait(50);
    EXPECT_TRUE(box.list_view()->isVisible());

    // The disabled arrows move nothing and switch nothing.
    press_arrow(box, 0, -1);
    press_arrow(box, 3, +1);
    QTest::qWait(50);
    EXPECT_EQ(stored_profile_ids(), (std::vector<std::string>{"p1", "p3", "p2", "p4"}));
    EXPECT_EQ(box.current_profile_id(), QStringLiteral("p1"));
    EXPECT_TRUE(box.list_view()->isVisible());

    // While the guard runs, a row change (a style that selects on press) is undone.
    box.setCurrentIndex(3);
    EXPECT_EQ(w->active_profile_id(), "p1");
    EXPECT_EQ(box.current_profile_id(), QStringLiteral("p1"));

    // After the guard, the box switches as usual; and Win+F2 now reaches the moved profile.
    QTest::qWait(ReorderableProfileComboBox::ARROW_GUARD_MS + 50);
    box.hidePopup();
    clock.advance(1.0);
    w->switch_profile_by_hotkey(1);
    EXPECT_EQ(w->active_profile_id(), "p3");
}

TEST_F(ProfilesTest, APressBesideTheArrowsSelectsTheRow)
{
    auto w = start();
    w->show();
    ReorderableProfileComboBox& box = *w->profile_combo;
    box.showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.list_view()->isVisible(); }, 2000));
    ProfileComboListView* view = box.list_view();
    const QRect rect = view->visualRect(box.model()->index(1, 0));
    int row = -1;
    EXPECT_EQ(view->arrow_at(QPoint(rect.left() + 20, rect.center().y()), &row), 0);
    EXPECT_EQ(view->arrow_at(ProfileComboListView::up_button_rect(rect).center(), &row), -1);
    EXPECT_EQ(row, 1);
    // The buttons: 12 … 16 px squares, the down one 7 px inside the row's right edge.
    const QRect down = ProfileComboListView::down_button_rect(rect);
    EXPECT_GE(down.width(), 12);
    EXPECT_LE(down.width(), 16);
    EXPECT_EQ(rect.left() + rect.width() - (down.left() + down.width()), 7);
    EXPECT_EQ(down.left() - (ProfileComboListView::up_button_rect(rect).left() + down.width()), 3);

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint(rect.left() + 20, rect.center().y()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->active_profile_id() == "p2"; }, 2000));
    EXPECT_EQ(stored()["active_profile_id"], "p2");
}

// --- mappings -----------------------------------------------------------------------------------

TEST_F(ProfilesTest, DroppingAMacroMovesOrReplacesMappingsInTheActiveProfile)
{
    struct Case {
        const char* what;
        std::string macro;
        QString key;
        Mappings after;
    };
    const std::vector<Case> cases = {
        {"moves A from a to b", "A", QStringLiteral("b"), {{"f", "B"}, {"b", "A"}}},
        {"replaces B on f", "A", QStringLiteral("F"), {{"f", "A"}}},
        {"maps C to a wheel",
         "C",
         QStringLiteral("wheel up"),
         {{"a", "A"}, {"f", "B"}, {"wheel up", "C"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = start();
        const int row = macro_index(*w, c.macro);
        w->map_macro_to_key(row, c.key);
        EXPECT_EQ(w->profiles()[0].mappings, c.after);
        EXPECT_EQ(stored_mappings("p1"), c.after);
        EXPECT_EQ(stored_mappings("p2"), (Mappings{{"f", "A"}}));
        EXPECT_EQ(*w->selected_key(), c.key.toLower().toStdString());
        EXPECT_EQ(w->current_macro_index(), row);
        std::vector<std::string> expected_armed;
        for (const auto& [key, id] : c.after) {
            expected_armed.push_back(key + "=" + id);
        }
        EXPECT_EQ(armed_keys(*w), expected_armed);
    }
    auto w = start();
    w->map_macro_to_key(macro_index(*w, "C"), QStringLiteral("g"));
    EXPECT_EQ(log_lines(*w).back(), QStringLiteral("'셋째' 매크로를 CTRL+G 키에 매핑"));
    // A row outside the library or an empty key changes nothing.
    const std::string before = TempApp::read(app.paths.data_file());
    w->map_macro_to_key(3, QStringLiteral("h"));
    w->map_macro_to_key(-1, QStringLiteral("h"));
    w->map_macro_to_key(0, QStringLiteral("  "));
    EXPECT_EQ(TempApp::read(app.paths.data_file()), before);
}

TEST_F(ProfilesTest, TheMappingMenuResetsAKeyToItsOwnFunction)
{
    auto w = start();
    EXPECT_EQ(w->build_mapping_menu(QStringLiteral("b")), nullptr);
    w->map_macro_to_key(macro_index(*w, "C"), QStringLiteral("g"));
    std::unique_ptr<QMenu> menu(w->build_mapping_menu(QStringLiteral("G")));
    ASSERT_NE(menu, nullptr);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("CTRL+G  셋째"));
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("기본값 사용"));
    std::unique_ptr<QMenu> plain(w->build_mapping_menu(QStringLiteral("a")));
    EXPECT_EQ(plain->actions()[0]->text(), QStringLiteral("A  첫째"));

    ASSERT_EQ(*w->selected_key(), "g");
    actions[2]->trigger();
    EXPECT_EQ(stored_mappings("p1"), (Mappings{{"a", "A"}, {"f", "B"}}));
    EXPECT_FALSE(w->selected_key().has_value());
    EXPECT_EQ(log_lines(*w).back(), QStringLiteral("G 맵핑을 기본값으로 되돌림"));
    EXPECT_EQ(armed_keys(*w), (std::vector<std::string>{"a=A", "f=B"}));
}

} // namespace
