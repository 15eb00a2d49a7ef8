// The macro list: search (plain, Hangul initial consonants, the input method's unfinished
// composition), row order and labels, the drag data, and deleting from the keyboard.
#include "ui/macro_list_widget.h"
#include "ui/macro_search.h"
#include "ui/main_window.h"
#include "ui/ui_test_support.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using qs::ui::hangul_initial_text;
using qs::ui::MacroListWidget;
using qs::ui::MainWindow;
using qs::ui::search_text_matches;
using namespace qs::ui::testing;

TEST(MacroSearch, InitialConsonantText)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("한영 전환"), QStringLiteral("ㅎㅇ ㅈㅎ")},
        {QStringLiteral("가각힣"), QStringLiteral("ㄱㄱㅎ")}, // first and last syllable
        {QStringLiteral("까치"), QStringLiteral("ㄲㅊ")},
        {QStringLiteral("ㄱA가\tB"), QStringLiteral("ㄱaㄱ b")},
        {QStringLiteral("Macro  1"), QStringLiteral("macro  1")},
        {QStringLiteral("ㅏ"), QStringLiteral("ㅏ")}, // a vowel jamo is no initial: kept as is
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(hangul_initial_text(text), expected) << text.toStdString();
    }
}

TEST(MacroSearch, QueriesAgainstTargets)
{
    struct Case {
        const char* query;
        const char* target;
        bool match;
    };
    const std::vector<Case> cases = {
        {"ㅎㅇ", "한영 전환", true},
        {"ㅇㅈ", "한영 전환", true},  // across the space
        {"ㅎ ㅇ", "한영 전환", true}, // spaces in the query do not count for initials
        {"ㅎㅈ", "한영 전환", false},
        {"ㅁㅋ", "매크로", true},
        {"매크", "매크로", true},
        {"매ㅋ", "매크로", false}, // syllables and initials do not mix
        {"ㄴㄷ", "가나 다라", true},
        {"macro1", "Macro 1", true},
        {"MACRO 1", "macro 1", true},
        {"ㄲ", "까치", true},
        {"ㄱ", "까치", false}, // a tense consonant is its own initial
        {"   ", "아무거나", true},
        {"", "", true},
        {"x", "", false},
        {"zz", "매크로", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(search_text_matches(QString::fromUtf8(c.query), QString::fromUtf8(c.target)),
                  c.match)
            << c.query << " in " << c.target;
    }
}

constexpr const char* LIBRARY = R"({
  "version": 2,
  "active_profile_id": "p1",
  "profiles": [{"id": "p1", "name": "기본", "mappings": {"f2": "M3", "num 5": "M4"}}],
  "macros": [
    {"name": "한영 전환", "id": "M1", "macro_type": "toggle"},
    {"name": "  alpha", "id": "M2"},
    {"name": "Zeta", "id": "M3", "trigger_modifier": "alt", "macro_type": "repeat"},
    {"name": "매크로", "id": "M4", "macro_type": "sequence"},
    {"name": "Alpha", "id": "M5"}
  ]
})";

class MacroListTest : public ::testing::Test {
protected:
    std::unique_ptr<MainWindow> start()
    {
        app.write_macro_file(LIBRARY);
        auto w = std::make_unique<MainWindow>(app.options(prompts));
        QCoreApplication::processEvents();
        return w;
    }

    // The rows as "name|key label|macro index".
    static QStringList rows(MainWindow& w)
    {
        QStringList out;
        for (int i = 0; i < w.macro_list->count(); ++i) {
            const auto* item = w.macro_list->item(i);
            out << item->text() + QLatin1Char('|') +
                       item->data(qs::ui::MACRO_KEY_LABEL_ROLE).toString() + QLatin1Char('|') +
                       QString::number(MacroListWidget::macro_index_of(item));
        }
        return out;
    }

    TempApp app;
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
};

TEST_F(MacroListTest, RowsAreMappedFirstThenByNameThenByIndex)
{
    auto w = start();
    EXPECT_EQ(rows(*w), (QStringList{
                            QStringLiteral("Zeta|ALT+F2|2"),
                            QStringLiteral("매크로|Num 5|3"),
                            QStringLiteral("  alpha||1"),
                            QStringLiteral("Alpha||4"),
                            QStringLiteral("한영 전환||0"),
                        }));
    EXPECT_EQ(w->macro_list->item(0)->toolTip(), QStringLiteral("ALT+F2 / 반복"));
    EXPECT_EQ(w->macro_list->item(4)->toolTip(), QStringLiteral("미지정 / 토글"));
    // Rows are as high as the theme's list item height.
    EXPECT_EQ(w->macro_list->itemDelegate()
                  ->sizeHint(QStyleOptionViewItem(), w->macro_list->model()->index(1, 0))
                  .height(),
              44);
    EXPECT_EQ(w->macro_count_label->text(), QStringLiteral("5"));
}

TEST_F(MacroListTest, SearchFiltersOnNameTypeAndKeyAndKeepsTheCount)
{
    auto w = start();
    const std::vector<std::pair<QString, QStringList>> cases = {
        {QStringLiteral("ㅎㅇ"), {QStringLiteral("한영 전환||0")}},
        {QStringLiteral("ㅁㅋ"), {QStringLiteral("매크로|Num 5|3")}},
        {QStringLiteral("alpha"), {QStringLiteral("  alpha||1"), QStringLiteral("Alpha||4")}},
        {QStringLiteral("alt+f2"), {QStringLiteral("Zeta|ALT+F2|2")}},
        {QStringLiteral("시퀀스"), {QStringLiteral("매크로|Num 5|3")}}, // the type label
        {QStringLiteral("토글"), {QStringLiteral("한영 전환||0")}},
        {QStringLiteral("nothing"), {}},
    };
    for (const auto& [query, expected] : cases) {
        w->macro_search->setText(query);
        EXPECT_EQ(rows(*w), expected) << query.toStdString();
        EXPECT_EQ(w->macro_count_label->text(), QStringLiteral("5"));
    }
    w->macro_search->setText(QStringLiteral("  "));
    EXPECT_EQ(w->macro_list->count(), 5);
}

TEST_F(MacroListTest, AnUnfinishedCompositionFiltersBeforeItIsCommitted)
{
    auto w = start();
    w->show();
    w->macro_search->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->macro_search->hasFocus(); }, 2000));

    // The first consonant is still being composed: nothing committed yet.
    QInputMethodEvent compose(QStringLiteral("ㅎ"), {});
    QCoreApplication::sendEvent(w->macro_search, &compose);
    EXPECT_EQ(w->macro_search->text(), QString());
    EXPECT_EQ(w->macro_search_query(), QStringLiteral("ㅎ"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->macro_list->count() == 1; }, 2000));
    EXPECT_EQ(rows(*w), QStringList{QStringLiteral("한영 전환||0")});

    // Committed "ㅎ" and composing the next: the text already ends with nothing of it.
    QInputMethodEvent next(QStringLiteral("ㅁ"), {});
    next.setCommitString(QStringLiteral("ㅎ"));
    QCoreApplication::sendEvent(w->macro_search, &next);
    EXPECT_EQ(w->macro_search_query(), QStringLiteral("ㅎㅁ"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->macro_list->count() == 0; }, 2000));

    // A composition the text already ends with is not counted twice.
    QInputMethodEvent same(QStringLiteral("ㅎ"), {});
    QCoreApplication::sendEvent(w->macro_search, &same);
    EXPECT_EQ(w->macro_search_query(), QStringLiteral("ㅎ"));

    // Focus elsewhere drops the composition.
    w->macro_list->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->macro_search_preedit().isEmpty(); }, 2000));
    w->macro_search->clear();
    EXPECT_EQ(w->macro_list->count(), 5);
}

TEST_F(MacroListTest, DragDataAndDeleteRequestsCarryTheMacroIndex)
{
    auto w = start();
    MacroListWidget& list = *w->macro_list;
    std::unique_ptr<QMimeData> data(list.model()->mimeData({list.model()->index(1, 0)}));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(QString::fromLatin1(qs::ui::MACRO_INDEX_MIME)), QByteArray("3"));

    QSignalSpy spy(&list, &MacroListWidget::delete_requested);
    list.setCurrentRow(-1);
    QTest::keyClick(&list, Qt::Key_Delete);
    list.setCurrentRow(0);
    prompts->answers = {false};
    QTest::keyClick(&list, Qt::Key_Backspace);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toInt(), -1);
    EXPECT_EQ(spy[1][0].toInt(), 2);
    // The window asked about the macro of that row and kept it on No.
    EXPECT_EQ(prompts->boxes.back().text, QStringLiteral("'Zeta' 매크로를 삭제할까?"));
    EXPECT_EQ(w->macros().size(), 5u);

    // The context menu makes the row under the pointer current and deletes its macro.
    const QRect third = list.visualItemRect(list.item(2));
    std::unique_ptr<QMenu> menu(list.build_context_menu(third.center()));
    EXPECT_EQ(list.current_macro_index(), 1);
    menu->actions()[0]->trigger();
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(spy[2][0].toInt(), 1);
    EXPECT_EQ(w->macros().size(), 4u);
}

} // namespace
