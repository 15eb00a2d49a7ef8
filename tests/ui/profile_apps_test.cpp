// Profiles linked to programs in the window: the "앱 연결…" dialog, and switches by the program
// in front that arm the linked profile without saving it.
#include "engine/foreground_profile_follower.h"
#include "platform/clock.h"
#include "ui/main_window.h"
#include "ui/profile_apps_dialog.h"
#include "ui/reorderable_profile_combo_box.h"
#include "ui/ui_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using qs::ui::MainWindow;
using qs::ui::ProfileAppsDialog;
using namespace qs::ui::testing;

constexpr const char* LIBRARY = R"({
  "version": 2,
  "active_profile_id": "p1",
  "profiles": [
    {"id": "p1", "name": "기본", "mappings": {"a": "A"}},
    {"id": "p2", "name": "게임", "mappings": {"f": "A"}, "apps": ["Game.exe"]},
    {"id": "p3", "name": "문서", "mappings": {}}
  ],
  "macros": [
    {"name": "첫째", "id": "A"}
  ]
})";

qs::platform::ForegroundApp front(std::uint32_t pid, std::string name)
{
    return qs::platform::ForegroundApp{nullptr, pid, {std::move(name)}};
}

class ProfileAppsTest : public ::testing::Test {
protected:
    std::unique_ptr<MainWindow> start()
    {
        app.write_macro_file(LIBRARY);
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

    static int count_lines(MainWindow& w, const QString& line)
    {
        return static_cast<int>(w.log_edit->toPlainText().split(QLatin1Char('\n')).count(line));
    }

    qs::platform::ManualClock clock;
    TempApp app;
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
};

TEST_F(ProfileAppsTest, DialogAddsRemovesRefusesDuplicatesAndNamesEveryControl)
{
    QString asked;
    ProfileAppsDialog dialog(QStringLiteral("기본"), {QStringLiteral("Tool.exe")},
                             QStringLiteral("game.exe"), [&](const QString& name) {
                                 asked = name;
                                 return name.compare(QStringLiteral("game.exe"),
                                                     Qt::CaseInsensitive) == 0
                                            ? QStringLiteral("\"%1\"은(는) 이미 \"게임\" 프로필에 "
                                                             "연결되어 있습니다.")
                                                  .arg(name)
                                            : QString();
                             });
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("앱 연결 - 기본"));
    EXPECT_EQ(dialog.add_previous_button()->text(), QStringLiteral("앞에 있던 앱 추가: game.exe"));

    // One click on the program that was in front: another profile has it.
    QTest::mouseClick(dialog.add_previous_button(), Qt::LeftButton);
    EXPECT_EQ(dialog.apps(), QStringList{QStringLiteral("Tool.exe")});
    EXPECT_EQ(dialog.message_label()->text(),
              QStringLiteral("\"game.exe\"은(는) 이미 \"게임\" 프로필에 연결되어 있습니다."));

    // Typed by hand: a name of this profile in another case is refused too; a new one is added.
    QTest::keyClicks(dialog.name_field(), QStringLiteral(" TOOL.EXE "));
    QTest::mouseClick(dialog.add_button(), Qt::LeftButton);
    EXPECT_EQ(dialog.message_label()->text(),
              QStringLiteral("\"Tool.exe\"은(는) 이미 이 프로필에 연결되어 있습니다."));
    dialog.name_field()->clear();
    QTest::keyClicks(dialog.name_field(), QStringLiteral("editor.exe"));
    QTest::keyClick(dialog.name_field(), Qt::Key_Return);
    EXPECT_EQ(asked, QStringLiteral("editor.exe"));
    EXPECT_EQ(dialog.apps(),
              (QStringList{QStringLiteral("Tool.exe"), QStringLiteral("editor.exe")}));
    EXPECT_TRUE(dialog.name_field()->text().isEmpty());
    EXPECT_TRUE(dialog.isVisible() || !dialog.result()) << "Return closed the dialog";

    dialog.list()->setCurrentRow(0);
    QTest::mouseClick(dialog.remove_button(), Qt::LeftButton);
    EXPECT_EQ(dialog.apps(), QStringList{QStringLiteral("editor.exe")});
    EXPECT_EQ(dialog.list()->count(), 1);

    for (QWidget* child : dialog.findChildren<QWidget*>()) {
        if (qobject_cast<QPushButton*>(child) || qobject_cast<QLineEdit*>(child) ||
            qobject_cast<QListWidget*>(child)) {
            EXPECT_FALSE(child->accessibleName().isEmpty())
                << child->metaObject()->className() << " " << child->objectName().toStdString();
        }
    }

    // For a person to look at (QS_UI_SCREENSHOT_DIR set): the dialog with a refusal showing.
    if (const QByteArray dir = qgetenv("QS_UI_SCREENSHOT_DIR"); !dir.isEmpty()) {
        dialog.add_app(QStringLiteral("GAME.exe"));
        dialog.resize(dialog.sizeHint());
        dialog.grab().save(QString::fromLocal8Bit(dir) +
                           QStringLiteral("/profile_apps_dialog.png"));
    }

    // Nothing was in front before the window: the one-click button says so and is off.
    ProfileAppsDialog empty(QStringLiteral("기본"), {}, QString(), {});
    EXPECT_FALSE(empty.add_previous_button()->isEnabled());
    EXPECT_FALSE(empty.remove_button()->isEnabled());
}

TEST_F(ProfileAppsTest, ProgramInFrontArmsItsProfileWithoutSavingAndTheHandChosenOneReturns)
{
    auto w = start();
    auto& follower = w->foreground_follower();
    follower.on_foreground(front(100, "GAME.EXE"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->active_profile_id(), "p2");
    // The window's profile box shows it.
    EXPECT_EQ(w->profile_combo->currentData(qs::ui::ReorderableProfileComboBox::ID_ROLE).toString(),
              QStringLiteral("p2"));
    EXPECT_TRUE(w->profile_combo->currentText().endsWith(QStringLiteral("게임")));
    EXPECT_EQ(count_lines(*w, QStringLiteral("프로필 전환 (앱: GAME.EXE)")), 1);
    EXPECT_EQ(stored()["active_profile_id"], "p1") << "an automatic switch was saved";

    // The dialog edits the profile in force; its save keeps the user's choice in the file. The
    // one-click button offers the game, which came to the front before the window.
    QString offered;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<ProfileAppsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        offered = dialog->add_previous_button()->text();
        dialog->add_app(QStringLiteral("notes.exe"));
        dialog->accept();
    });
    w->edit_profile_apps();
    EXPECT_EQ(offered, QStringLiteral("앞에 있던 앱 추가: GAME.EXE"));
    const auto raw = stored();
    EXPECT_EQ(raw["active_profile_id"], "p1");
    EXPECT_EQ(raw["profiles"][1]["apps"], (nlohmann::ordered_json{"Game.exe", "notes.exe"}));
    EXPECT_FALSE(raw["profiles"][0].contains("apps"));

    // A program linked to nothing brings back the profile chosen by hand.
    follower.on_foreground(front(101, "other.exe"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->active_profile_id(), "p1");

    // A choice in the box is the user's: saved, and what an unlinked program brings back.
    w->profile_combo->setCurrentIndex(2);
    EXPECT_EQ(stored()["active_profile_id"], "p3");
    follower.on_foreground(front(102, "notes.exe"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->active_profile_id(), "p2");
    follower.on_foreground(front(103, "shell.exe"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->active_profile_id(), "p3");
    EXPECT_EQ(stored()["active_profile_id"], "p3");
}

TEST_F(ProfileAppsTest, DuplicatedProfileFollowsNoProgram)
{
    auto w = start();
    w->profile_combo->setCurrentIndex(1);
    std::unique_ptr<QMenu> menu(w->build_profile_menu());
    menu->actions()[1]->trigger(); // 프로필 복제
    ASSERT_EQ(w->profiles().size(), 4u);
    EXPECT_TRUE(w->profiles().back().apps.empty());
    EXPECT_EQ(w->profiles()[1].apps, std::vector<std::string>{"Game.exe"});
}

TEST_F(ProfileAppsTest, ProgramLinksTravelToTheBoardAndAnOlderBoardConfigClearsThemAndSaysSo)
{
    auto w = start();
    // What the board stores carries the links, and taking it back keeps them.
    const nlohmann::ordered_json board = w->current_device_config_raw();
    EXPECT_EQ(board["profiles"][1]["apps"], nlohmann::ordered_json{"Game.exe"});
    auto [applied, message] = w->apply_loaded_device_config(board);
    ASSERT_TRUE(applied);
    EXPECT_EQ(message, QStringLiteral("장치 설정을 불러와 현재 앱과 PC 저장파일에 적용했습니다."));
    EXPECT_EQ(w->profiles()[1].apps, std::vector<std::string>{"Game.exe"});

    // A board written by an older program has no links: they are gone, and the message says so.
    nlohmann::ordered_json older = board;
    for (auto& profile : older["profiles"]) {
        profile.erase("apps");
    }
    std::tie(applied, message) = w->apply_loaded_device_config(older);
    ASSERT_TRUE(applied);
    EXPECT_TRUE(message.contains(QStringLiteral("앱 연결이 모두 지워졌습니다")))
        << message.toStdString();
    EXPECT_TRUE(w->profiles()[1].apps.empty());
    // Nothing left to clear: a second such import says nothing about links.
    std::tie(applied, message) = w->apply_loaded_device_config(older);
    EXPECT_FALSE(message.contains(QStringLiteral("앱 연결"))) << message.toStdString();
}

} // namespace
