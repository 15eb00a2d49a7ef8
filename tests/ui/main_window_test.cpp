/*
 * Drives a real MainWindow through its public methods, widgets and key events, and checks the
 * outcome in memory, in the macro file on disk and in the engine's trigger tables. Each test
 * writes its macro file through the fixture before the window is built, because the window reads
 * it while starting. Questions and warnings go to a recording prompt object that replies from a
 * queue of answers, and the editor page holds a recording editor whose result and validation a
 * test sets before saving. The window's list indexes shift on deletion, so tests mostly find
 * macros by id.
 */
#include "engine/macro_controller.h"
#include "ui/main_window.h"
#include "ui/ui_test_support.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace {

using qs::ui::MainWindow;
using namespace qs::ui::testing;
using Mappings = std::vector<std::pair<std::string, std::string>>;

constexpr const char* ID_A = "11111111-1111-4111-8111-111111111111";
constexpr const char* ID_B = "22222222-2222-4222-8222-222222222222";
constexpr const char* ID_C = "33333333-3333-4333-8333-333333333333";

// Three macros; the active profile maps "a" and "b" to the first and "f" to the second.
std::string library_file()
{
    // The raw string is closed and reopened around each id. Wrapping the first piece in
    // std::string makes every + a string concatenation, since two character pointers cannot be
    // added. The second profile maps "f" to another macro than the first does, which lets tests
    // see whether a change stays within the active profile.
    return std::string(R"({
  "version": 2,
  "active_profile_id": "p1",
  "profiles": [
    {"id": "p1", "name": "기본", "mappings": {"a": ")") +
           ID_A + R"(", "b": ")" + ID_A + R"(", "f": ")" + ID_B + R"("}},
    {"id": "p2", "name": "둘째", "mappings": {"f": ")" +
           ID_A + R"("}}
  ],
  "macros": [
    {"name": "첫째", "id": ")" +
           ID_A + R"("},
    {"name": "둘째", "id": ")" +
           ID_B + R"("},
    {"name": "셋째", "id": ")" +
           ID_C + R"("}
  ]
})";
}

class MainWindowTest : public ::testing::Test {
protected:
    // Writes the file first, then builds the window, then runs the events the constructor queued.
    // An empty string writes nothing, which is how tests start without a file or with something
    // else in its place. The prompts are shared with the window, so a test can queue answers and
    // read boxes after the start.
    std::unique_ptr<MainWindow> start(const std::string& macro_file = library_file())
    {
        if (!macro_file.empty()) {
            app.write_macro_file(macro_file);
        }
        auto window = std::make_unique<MainWindow>(app.options(prompts));
        QCoreApplication::processEvents();
        return window;
    }

    const qs::model::ProfileModel& profile(MainWindow& w, const std::string& id)
    {
        for (const auto& p : w.profiles()) {
            if (p.id == id) {
                return p;
            }
        }
        // A reference return has no value for "not found", so an unknown id throws and gtest
        // reports the test as failed.
        throw std::runtime_error("no profile " + id);
    }

    // The mappings of a profile as the file on disk holds them.
    Mappings stored_mappings(const std::string& profile_id)
    {
        // The ordered parser keeps the keys in file order, where the plain one would sort them.
        // Comparing the result with a Mappings list therefore checks the order of the mappings
        // too. An unknown profile id gives an empty list.
        const auto raw = nlohmann::ordered_json::parse(TempApp::read(app.paths.data_file()));
        Mappings result;
        for (const auto& p : raw["profiles"]) {
            if (p["id"] == profile_id) {
                for (const auto& [key, value] : p["mappings"].items()) {
                    result.emplace_back(key, value.get<std::string>());
                }
            }
        }
        return result;
    }

    void select_macro(MainWindow& w, const std::string& id)
    {
        for (std::size_t i = 0; i < w.macros().size(); ++i) {
            if (w.macros()[i].id == id) {
                w.select_macro_index(static_cast<int>(i));
                return;
            }
        }
        // FAIL returns from this helper only, so the calling test is marked failed but carries on
        // with whatever was selected before.
        FAIL() << "no macro " << id;
    }

    int index_of(MainWindow& w, const std::string& id)
    {
        for (std::size_t i = 0; i < w.macros().size(); ++i) {
            if (w.macros()[i].id == id) {
                return static_cast<int>(i);
            }
        }
        // Callers pass the result straight to delete_macro_at, which ignores -1.
        return -1;
    }

    // Fixture members outlive the window, which each test holds as a local variable, so the folder
    // and the prompts are still there while the window shuts down.
    TempApp app;
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
};

TEST_F(MainWindowTest, MacrosWithoutIdsHaveIdsWhenTheEngineFirstGetsThem)
{
    auto w = start(R"({"version": 2, "active_profile_id": "default",
        "profiles": [{"id": "default", "name": "기본", "mappings": {}}],
        "macros": [{"name": "no id"}, {"name": "empty id", "id": ""}]})");
    ASSERT_EQ(w->macros().size(), 2u);
    for (const auto& m : w->macros()) {
        // 36 characters is the length of a UUID in text form: 32 hex digits and 4 hyphens.
        EXPECT_EQ(m.id.size(), 36u) << m.name;
    }
    EXPECT_NE(w->macros()[0].id, w->macros()[1].id);
    // The ids are kept: mapping one of them arms it under the same id, and the file stores it.
    w->select_macro_index(0);
    const std::string id = w->macros()[0].id;
    w->edit_macro();
    // Saving takes the macro from the editor's result, so changing that field stands for the user
    // picking a key.
    app.last_editor->result.trigger_key = "g";
    w->save_inline_macro_editor();
    const auto tables = w->controller().trigger_tables();
    // The library has two macros but only the mapped one reaches the engine.
    ASSERT_EQ(tables->macros.size(), 1u);
    EXPECT_EQ(tables->macros[0]->id, id);
    EXPECT_EQ(stored_mappings("default"), (Mappings{{"g", id}}));
}

TEST_F(MainWindowTest, AMacroMappedToTwoKeysIsArmedTwice)
{
    auto w = start();
    const auto armed = w->active_profile_macros();
    // One entry per mapping, not per macro: "a" and "b" give the first macro twice and "f" gives
    // the second. The third macro has no key and is absent, although the total happens to equal
    // the library's size.
    ASSERT_EQ(armed.size(), 3u);
    EXPECT_EQ(armed[0].id, ID_A);
    EXPECT_EQ(armed[0].trigger_key, "a");
    EXPECT_EQ(armed[1].id, ID_A);
    EXPECT_EQ(armed[1].trigger_key, "b");
    EXPECT_EQ(armed[2].id, ID_B);
    // The engine holds the same list, and the library's records carry no trigger key.
    const auto tables = w->controller().trigger_tables();
    ASSERT_EQ(tables->macros.size(), 3u);
    EXPECT_EQ(tables->trigger_map.count("a"), 1u);
    EXPECT_EQ(tables->trigger_map.count("b"), 1u);
    for (const auto& m : w->macros()) {
        // The key belongs to the profile's mapping; the armed copies get it filled in, while a key
        // left in the library record would apply to every profile.
        EXPECT_TRUE(m.trigger_key.empty());
    }
}

TEST_F(MainWindowTest, SavingANewMacroWithASelectedKeyTakesTheKeyOver)
{
    auto w = start();
    // The key arrives in upper case and is stored as "f", the form the mappings use.
    w->on_key_selected(QStringLiteral("F"));
    w->add_macro();
    ASSERT_NE(app.last_editor, nullptr);
    EXPECT_EQ(app.last_editor->opened_on.name, "새 매크로");
    EXPECT_EQ(app.last_editor->opened_on.trigger_key, "f");
    EXPECT_EQ(w->stage_stack->currentWidget(), w->editor_page);
    // The id exists as soon as the editor opens, and the saved macro and its mapping must both
    // carry this same one.
    const std::string new_id = app.last_editor->opened_on.id;
    ASSERT_EQ(new_id.size(), 36u);

    w->save_inline_macro_editor();
    ASSERT_EQ(w->macros().size(), 4u);
    EXPECT_EQ(w->macros().back().id, new_id);
    EXPECT_TRUE(w->macros().back().trigger_key.empty());
    // "f" pointed to the second macro before. It now points to the new one in the same position,
    // and the second macro stays in the library without a key.
    const Mappings expected{{"a", ID_A}, {"b", ID_A}, {"f", new_id}};
    EXPECT_EQ(profile(*w, "p1").mappings, expected);
    EXPECT_EQ(stored_mappings("p1"), expected);
    // Other profiles keep their own mapping of the key.
    EXPECT_EQ(stored_mappings("p2"), (Mappings{{"f", ID_A}}));
    EXPECT_EQ(w->selected_key(), std::optional<std::string>("f"));
    EXPECT_EQ(w->stage_stack->currentWidget(), w->keyboard_page);
    EXPECT_EQ(w->current_editor_canvas(), nullptr);
    // The new macro is appended after indexes 0 to 2 and becomes the current one.
    EXPECT_EQ(w->current_macro_index(), std::optional<int>(3));
}

TEST_F(MainWindowTest, SavingAMacroMappedToTwoKeysKeepsOnlyTheFirst)
{
    auto w = start();
    select_macro(*w, ID_A);
    w->edit_macro();
    ASSERT_NE(app.last_editor, nullptr);
    EXPECT_EQ(app.last_editor->opened_on.trigger_key, "a");
    app.last_editor->result.name = "바뀐 이름";
    w->save_inline_macro_editor();
    // The editor holds a single key, the first one mapped. Saving drops both "a" and "b" of this
    // macro and appends "a" again, so from a, b, f the list becomes f, a. The order matters in
    // this comparison.
    const Mappings expected{{"f", ID_B}, {"a", ID_A}};
    EXPECT_EQ(profile(*w, "p1").mappings, expected);
    EXPECT_EQ(stored_mappings("p1"), expected);
    EXPECT_EQ(w->macros()[0].name, "바뀐 이름");
    EXPECT_EQ(w->macros().size(), 3u);
}

TEST_F(MainWindowTest, SavingWithoutAKeyChangesNoMapping)
{
    auto w = start();
    // A copy, not a reference, because the profile itself is compared with it after two saves.
    const Mappings before = profile(*w, "p1").mappings;
    // An unmapped macro edited and saved...
    select_macro(*w, ID_C);
    w->edit_macro();
    EXPECT_EQ(app.last_editor->opened_on.trigger_key, "");
    app.last_editor->result.name = "셋째 고침";
    w->save_inline_macro_editor();
    // ... and a new macro saved with no key selected.
    w->on_key_selected(QString());
    w->add_macro();
    w->save_inline_macro_editor();
    EXPECT_EQ(w->macros().size(), 4u);
    EXPECT_EQ(w->macros()[2].name, "셋째 고침");
    EXPECT_EQ(profile(*w, "p1").mappings, before);
    EXPECT_EQ(stored_mappings("p1"), before);
}

TEST_F(MainWindowTest, ASaveReplacesTheMacroItWasOpenedOnAfterTheListChanged)
{
    auto w = start();
    select_macro(*w, ID_C);
    w->edit_macro();
    EXPECT_EQ(w->editing_macro_index(), std::optional<int>(2));
    app.last_editor->result.name = "셋째 고침";
    // The list beside the editor deletes the first macro: index 2 now names nothing, index 1
    // names the third macro.
    w->delete_macro_at(0);
    ASSERT_EQ(w->macros().size(), 2u);
    ASSERT_NE(w->current_editor_canvas(), nullptr);
    // The editor was opened on index 2, which is past the end of the two remaining macros. The
    // save has to find its target by id; going by index would miss it or overwrite a neighbour.
    w->save_inline_macro_editor();
    ASSERT_EQ(w->macros().size(), 2u);
    EXPECT_EQ(w->macros()[0].id, ID_B);
    EXPECT_EQ(w->macros()[0].name, "둘째");
    EXPECT_EQ(w->macros()[1].id, ID_C);
    EXPECT_EQ(w->macros()[1].name, "셋째 고침");
}

TEST_F(MainWindowTest, DeletingTheMacroOfTheSelectedKeyClearsTheSelection)
{
    auto w = start();
    w->on_key_selected(QStringLiteral("b"));
    // Queues one answer for the next question. The later deletions in this test find the queue
    // empty and go through, so an unanswered question counts as Yes.
    prompts->answers = {false};
    w->delete_macro_at(index_of(*w, ID_A));
    EXPECT_EQ(w->macros().size(), 3u) << "No keeps the macro";
    EXPECT_EQ(prompts->boxes.back().title, QStringLiteral("삭제"));
    EXPECT_EQ(prompts->boxes.back().text, QStringLiteral("'첫째' 매크로를 삭제할까?"));

    w->delete_macro_at(index_of(*w, ID_A));
    EXPECT_EQ(w->macros().size(), 2u);
    // "b" was mapped to the deleted macro, so the key is deselected along with its mapping.
    EXPECT_FALSE(w->selected_key().has_value());
    EXPECT_EQ(stored_mappings("p1"), (Mappings{{"f", ID_B}}));
    EXPECT_TRUE(stored_mappings("p2").empty()) << "every profile loses the mapping";
    EXPECT_EQ(w->current_macro_index(), std::optional<int>(0));
    EXPECT_TRUE(w->log_edit->toPlainText().contains(QStringLiteral("'첫째' 매크로 삭제")));

    // A selected key that held another macro stays selected.
    w->on_key_selected(QStringLiteral("f"));
    // The selected key "f" belongs to the second macro, so removing the third must leave the
    // selection alone.
    w->delete_macro_at(index_of(*w, ID_C));
    EXPECT_EQ(w->selected_key(), std::optional<std::string>("f"));

    w->delete_macro_at(index_of(*w, ID_B));
    EXPECT_TRUE(w->macros().empty());
    EXPECT_EQ(w->macro_list->count(), 0);
    EXPECT_EQ(w->current_macro_index(), std::nullopt);
    EXPECT_EQ(w->selected_macro_index(), -1);
    // Indexes outside the library ask nothing.
    const auto boxes = prompts->boxes.size();
    // The library is empty here, so 0 is as far out of range as -1. The box count shows that the
    // index is checked before the question is asked.
    w->delete_macro_at(-1);
    w->delete_macro_at(0);
    EXPECT_EQ(prompts->boxes.size(), boxes);
}

TEST_F(MainWindowTest, SettingsButtonFloatsAtTheStagesTopRightOnBothPages)
{
    auto w = start();
    // The left column takes 332 pixels, which leaves 900 for the stage. The button's x is then 900
    // - 44 - 24 = 832, the same distance from the right edge as after the resize further down.
    w->resize(900 + 332, 868);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // Lets pending resize and layout events run before positions are read.
    QTest::qWait(20);
    ASSERT_EQ(w->stage_stack->width(), 900);
    EXPECT_EQ(w->settings_button->parentWidget(), w->stage_stack);
    EXPECT_EQ(w->settings_button->pos(), QPoint(832, 22));
    EXPECT_TRUE(w->settings_button->isVisible());

    w->add_macro();
    QTest::qWait(20);
    EXPECT_EQ(w->stage_stack->currentWidget(), w->editor_page);
    EXPECT_EQ(w->settings_button->pos(), QPoint(832, 22));
    EXPECT_TRUE(w->settings_button->isVisible());
    // Above the editor that now fills the page.
    EXPECT_EQ(w->stage_stack->childAt(QPoint(850, 40)), w->settings_button);

    w->resize(1300 + 332, 868);
    QTest::qWait(20);
    EXPECT_EQ(w->settings_button->pos(), QPoint(1300 - 44 - 24, 22));
    w->go_home();
    QTest::qWait(20);
    EXPECT_EQ(w->stage_stack->currentWidget(), w->keyboard_page);
    EXPECT_EQ(w->settings_button->pos(), QPoint(1300 - 44 - 24, 22));
}

TEST_F(MainWindowTest, LinesLoggedWhileTheGuiThreadIsBusyArriveInOrderAfterwards)
{
    auto w = start();
    const QString before = w->log_edit->toPlainText();
    // The GUI thread is busy (joining) while a runner thread logs.
    std::thread runner([&] {
        for (int i = 0; i < 200; ++i) {
            w->controller().core().log("runner line " + std::to_string(i));
        }
    });
    // join blocks this thread without running its event loop, so lines queued for the window
    // cannot be delivered until processEvents below.
    runner.join();
    EXPECT_EQ(w->log_edit->toPlainText(), before) << "nothing is appended off the GUI thread";
    QCoreApplication::processEvents();
    const QStringList lines = w->log_edit->toPlainText().split(QLatin1Char('\n'));
    // Picks out the runner's lines only, since the log already holds lines from the start. The
    // fatal size check that follows keeps the indexing loop within range.
    QStringList runner_lines;
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("runner line "))) {
            runner_lines << line;
        }
    }
    ASSERT_EQ(runner_lines.size(), 200);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(runner_lines[i], QStringLiteral("runner line %1").arg(i));
    }
}

TEST_F(MainWindowTest, TheLogKeepsABoundedNumberOfRecentLines)
{
    auto w = start();
    // Writes 50 lines more than the limit. Each line is one text block, so the block count must
    // stop at the limit while the last line, numbered limit + 49, is still present: the oldest
    // lines are the ones dropped.
    for (int i = 0; i < MainWindow::LOG_MAX_LINES + 50; ++i) {
        w->log(QStringLiteral("line %1").arg(i));
    }
    EXPECT_EQ(w->log_edit->document()->blockCount(), MainWindow::LOG_MAX_LINES);
    EXPECT_TRUE(w->log_edit->toPlainText().endsWith(
        QStringLiteral("line %1").arg(MainWindow::LOG_MAX_LINES + 49)));
    EXPECT_FALSE(w->log_edit->isVisible());
}

TEST_F(MainWindowTest, UnbalancedInputsKeepTheEditorOpenAndStoreNothing)
{
    auto w = start();
    w->add_macro();
    // A non-empty validation text makes the save stop. The window shows that text unchanged in its
    // box.
    app.last_editor->validation = QStringLiteral("눌린 키 a를 떼는 동작이 없어.");
    w->save_inline_macro_editor();
    ASSERT_FALSE(prompts->boxes.empty());
    EXPECT_EQ(prompts->boxes.back().title, QStringLiteral("저장 불가"));
    EXPECT_EQ(prompts->boxes.back().text, app.last_editor->validation);
    EXPECT_EQ(w->macros().size(), 3u);
    // The same editor object must still be open, so the user's unsaved work survives the refusal.
    EXPECT_EQ(w->current_editor_canvas(), app.last_editor);
    EXPECT_EQ(w->stage_stack->currentWidget(), w->editor_page);
}

TEST_F(MainWindowTest, NavigationAndEditorLifecycle)
{
    auto w = start();
    EXPECT_EQ(w->stage_stack->currentWidget(), w->keyboard_page);
    // Edit with nothing selected explains itself.
    w->edit_macro();
    ASSERT_FALSE(prompts->boxes.empty());
    EXPECT_EQ(prompts->boxes.back().title, QStringLiteral("안내"));
    EXPECT_EQ(prompts->boxes.back().text, QStringLiteral("편집할 매크로를 선택해."));
    EXPECT_EQ(w->current_editor_canvas(), nullptr);

    // The new-macro button opens the editor, with the engine as its recording controller.
    QTest::mouseClick(w->add_macro_btn, Qt::LeftButton);
    auto* first = app.last_editor;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->controller, &w->controller());
    EXPECT_EQ(w->stage_stack->currentWidget(), w->editor_page);
    // Opening another replaces it without asking, stopping its recording and capture.
    select_macro(*w, ID_B);
    w->edit_macro();
    // Both counters must be exactly 1: the replaced editor is told to stop once, neither skipped
    // nor stopped twice.
    EXPECT_EQ(first->stops, 1);
    EXPECT_EQ(first->capture_stops, 1);
    EXPECT_NE(w->current_editor_canvas(), first);
    // The layout must hold only the new editor; the old one has to be taken out of it, not just
    // hidden.
    EXPECT_EQ(w->editor_layout->count(), 1);
    // Home discards it and writes nothing.
    const std::string file_before = TempApp::read(app.paths.data_file());
    app.last_editor->result.name = "버려질 이름";
    QTest::mouseClick(w->home_btn, Qt::LeftButton);
    EXPECT_EQ(w->current_editor_canvas(), nullptr);
    EXPECT_EQ(w->stage_stack->currentWidget(), w->keyboard_page);
    EXPECT_EQ(w->macros()[1].name, "둘째");
    EXPECT_EQ(TempApp::read(app.paths.data_file()), file_before);
    // The save button of the editor saves.
    w->edit_macro();
    app.last_editor->result.name = "저장된 이름";
    // Emits the editor's own signal, which tests the connection to the window; other tests call
    // the save method directly.
    emit app.last_editor->save_requested();
    EXPECT_EQ(w->macros()[1].name, "저장된 이름");
    EXPECT_TRUE(w->log_edit->toPlainText().contains(QStringLiteral("매크로 저장 완료 (PC)")));
}

TEST_F(MainWindowTest, WidgetTreeCarriesTheNamesAndEveryControlIsNamedForAccessibility)
{
    auto w = start();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillstream"));
    EXPECT_EQ(w->size(), QSize(1360, 868));
    EXPECT_EQ(w->centralWidget()->objectName(), QStringLiteral("appRoot"));
    auto* left = w->findChild<QWidget*>(QStringLiteral("leftColumn"));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->width(), 332);
    // The stack and both of its pages share one object name, so a lookup by that name cannot tell
    // them apart; tests use the window's member pointers instead.
    EXPECT_EQ(w->stage_stack->objectName(), QStringLiteral("keyboardStage"));
    EXPECT_EQ(w->keyboard_page->objectName(), QStringLiteral("keyboardStage"));
    EXPECT_EQ(w->editor_page->objectName(), QStringLiteral("keyboardStage"));
    EXPECT_EQ(w->status_label->text(), QStringLiteral("장치없음"));
    EXPECT_EQ(w->macro_count_label->text(), QStringLiteral("3"));
    EXPECT_EQ(w->profile_combo->count(), 2);
    EXPECT_EQ(w->profile_combo->currentText(), QStringLiteral("1. 기본"));
    EXPECT_EQ(w->add_macro_btn->height(), 44);
    EXPECT_EQ(w->macro_search->height(), 40);
    EXPECT_EQ(w->profile_combo->height(), 40);
    EXPECT_EQ(w->home_btn->size(), QSize(46, 46));
    EXPECT_EQ(w->settings_button->toolTip(), QStringLiteral("설정"));
    EXPECT_FALSE(w->log_edit->isVisible());
    for (const char* name :
         {"sidePanel", "homeIconButton", "deviceStatusIcon", "deviceStatus", "profileCombo",
          "smallIconButton", "countLabel", "newMacroButton", "macroSearch", "macroList",
          "settingsButton", "sectionHeader", "sectionIcon", "sectionTitle"}) {
        EXPECT_NE(w->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    }
    // Walks every descendant, so a newly added control is covered without changing this test.
    // Hidden controls are skipped, which means those on a page that is not showing are not checked
    // here.
    for (QWidget* control : w->findChildren<QWidget*>()) {
        const bool is_control =
            qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
            qobject_cast<QComboBox*>(control) || qobject_cast<QListWidget*>(control);
        if (is_control && control->isVisible()) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
                << control->metaObject()->className() << " " << control->objectName().toStdString();
        }
    }
}

TEST_F(MainWindowTest, F1IsTakenFromTheWidgetsAndTraced)
{
    auto w = start();
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // The key is sent to the search field, the widget that would normally handle it, to show that
    // the window gets it first.
    QTest::keyClick(w->macro_search, Qt::Key_F1);
    QTest::keyClick(w->macro_search, Qt::Key_F1, Qt::MetaModifier);
    // Fetched before the window is destroyed; the files are read only after that, when the trace
    // is complete.
    const auto trace_dir = app.paths.app_log_dir();
    w.reset(); // the trace is written out when the window goes
    std::string trace;
    for (const auto& entry : std::filesystem::directory_iterator(trace_dir)) {
        // Joins all files in the folder, so the test does not depend on how the trace file is
        // named.
        trace += TempApp::read(entry.path());
    }
    // The window's filter takes F1 before any widget or shortcut sees it; with Win it is the
    // first profile's hotkey.
    EXPECT_NE(trace.find("profile_key_block_f1_help profile=1 handled=True state("),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("profile_key_switch profile=1 handled=True state("), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("app_start title=Quillstream exe="), std::string::npos);
}

TEST_F(MainWindowTest, WithoutNativeHooksTheLogSaysSoOnceAndNoBoxAppears)
{
    auto w = start();
    const QString text = w->log_edit->toPlainText();
    EXPECT_EQ(text.count(QStringLiteral("전역 키 감지 없음")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("Profile debug trace: ")));
    EXPECT_TRUE(prompts->boxes.empty());
    EXPECT_FALSE(w->controller().listener_started());
}

TEST_F(MainWindowTest, WhatLoadingSetAsideIsNamedAtStart)
{
    // The number 42 in the macro list is not an object and cannot be read as a macro. Loading
    // keeps the good entry and puts the rest in a separate file, which the warning must name.
    auto w = start(R"({"version": 2, "active_profile_id": "default",
        "profiles": [{"id": "default", "name": "기본", "mappings": {}}],
        "macros": [{"name": "good", "id": "x1"}, 42]})");
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts->boxes.size(), 1u);
    EXPECT_EQ(prompts->boxes[0].kind, "warning");
    const QString kept =
        QString::fromStdString((app.paths.app_data_dir() / "macros.unreadable.json").string());
    EXPECT_TRUE(prompts->boxes[0].text.contains(kept)) << prompts->boxes[0].text.toStdString();
    EXPECT_EQ(w->macros().size(), 1u);
    // The copy was kept, so saving needs no consent.
    w->delete_macro_at(0);
    EXPECT_EQ(prompts->boxes.back().kind, "question");
    // The last box is still the delete question. Had the save asked for consent, that question
    // would be the last one instead.
    EXPECT_EQ(prompts->boxes.back().title, QStringLiteral("삭제"));
    EXPECT_TRUE(w->macros().empty());
}

TEST_F(MainWindowTest, NoSaveLosesUnreadDataWithoutTheUsersConsent)
{
    // Every name a copy could take is taken, so loading cannot keep the unread part aside.
    for (int n = 1; n <= 100; ++n) {
        // Folders occupy the names macros.unreadable.json, then macros.unreadable.2.json up to
        // 100. They must exist before the window starts, because the copy is attempted during
        // loading.
        std::filesystem::create_directories(
            app.paths.app_data_dir() / (n == 1
                                            ? std::string("macros.unreadable.json")
                                            : "macros.unreadable." + std::to_string(n) + ".json"));
    }
    const std::string original = R"({"version": 2, "active_profile_id": "default",
        "profiles": [{"id": "default", "name": "기본", "mappings": {}}],
        "macros": [{"name": "good", "id": "x1"}, 42]})";
    auto w = start(original);
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts->boxes.size(), 1u);
    EXPECT_EQ(prompts->boxes[0].kind, "warning");

    prompts->answers = {true, false}; // delete: yes; lose the unread data: no
    w->delete_macro_at(0);
    EXPECT_EQ(prompts->boxes.back().title, QStringLiteral("저장 확인"));
    // The file is unchanged to the byte, including the entry that could not be read, while the
    // deletion holds in memory.
    EXPECT_EQ(TempApp::read(app.paths.data_file()), original);
    EXPECT_TRUE(w->macros().empty()) << "the change stays in memory";
    // A refusal is not reported as a failed save.
    for (const auto& box : prompts->boxes) {
        EXPECT_NE(box.title, QStringLiteral("PC 저장 실패"));
    }

    w->add_macro();
    // Set after add_macro so that the queue holds just the consent for the save that follows.
    prompts->answers = {true}; // now the user agrees
    w->save_inline_macro_editor();
    EXPECT_NE(TempApp::read(app.paths.data_file()), original);
    const auto boxes = prompts->boxes.size();
    w->add_macro();
    w->save_inline_macro_editor();
    EXPECT_EQ(prompts->boxes.size(), boxes) << "asked once per run";
    // The one readable macro was deleted in memory and two new ones were saved, which gives two.
    // The unreadable entry is gone, as the user agreed.
    EXPECT_EQ(nlohmann::json::parse(TempApp::read(app.paths.data_file()))["macros"].size(), 2u);
}

TEST_F(MainWindowTest, AFailedSaveKeepsTheChangeAndWarnsOnce)
{
    // A folder where the macro file belongs: every write of the file fails.
    std::filesystem::create_directories(app.paths.data_file());
    auto w = start(std::string());
    QCoreApplication::processEvents();
    // Drops whatever loading reported about the folder, so only boxes from the two saves are
    // examined.
    prompts->boxes.clear();
    w->add_macro();
    w->save_inline_macro_editor();
    w->add_macro();
    w->save_inline_macro_editor();
    EXPECT_EQ(w->macros().size(), 2u) << "the changes stay in memory";
    int failure_boxes = 0;
    for (const auto& box : prompts->boxes) {
        if (box.title == QStringLiteral("PC 저장 실패")) {
            ++failure_boxes;
            EXPECT_EQ(box.text, QStringLiteral("PC 설정 파일을 저장하지 못했습니다."));
        }
    }
    EXPECT_EQ(failure_boxes, 1);
    // The box appears for the first failure only, but each of the two failed saves leaves its own
    // line in the log.
    EXPECT_EQ(w->log_edit->toPlainText().count(QStringLiteral("PC 저장 실패: ")), 2);
    EXPECT_FALSE(w->log_edit->toPlainText().contains(QStringLiteral("매크로 저장 완료 (PC)")));
}

TEST_F(MainWindowTest, AFirstStartWithoutAMacroFileWorks)
{
    auto w = start(std::string());
    EXPECT_TRUE(w->macros().empty());
    EXPECT_FALSE(w->pc_config_available());
    // Without a file the window still supplies one profile, so there is an active profile for
    // mappings from the start.
    ASSERT_EQ(w->profiles().size(), 1u);
    EXPECT_EQ(w->active_profile_id(), "default");
    w->add_macro();
    w->save_inline_macro_editor();
    // The first successful save creates the file, and only then does the window report the
    // configuration as available.
    EXPECT_TRUE(w->pc_config_available());
    EXPECT_EQ(nlohmann::json::parse(TempApp::read(app.paths.data_file()))["macros"].size(), 1u);
}

} // namespace
