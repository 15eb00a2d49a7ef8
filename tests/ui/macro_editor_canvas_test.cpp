// The painted editor: wrapping, hit tests, selection, clipboard, drag, inline editors, command
// keys and undo, driven through its events as a user would.

#include "macro_editor_test_support.h"
#include "model/macro_store.h"
#include "platform/clock.h"
#include "ui/action_clipboard_codec.h"

#include <QAccessible>
#include <QClipboard>
#include <QFrame>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace qs::ui;
using namespace qs::ui::testing;
using qs::model::ActionType;
using qs::model::MacroType;

std::vector<qs::model::ActionModel> taps(int count)
{
    std::vector<qs::model::ActionModel> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(key_tap(std::string(1, static_cast<char>('a' + i % 26))));
    }
    return out;
}

// Rows of the laid-out nodes of one track: node tops in order.
std::vector<int> row_tops(const EditorLayout& layout, TrackKey track)
{
    std::vector<int> tops;
    for (const auto& n : layout.nodes) {
        if (n.node.track == track && (tops.empty() || tops.back() != n.rect.y())) {
            tops.push_back(n.rect.y());
        }
    }
    return tops;
}

const NodeHit& node_hit(const MacroEditorCanvas& c, TrackKey track, int index)
{
    const NodeHit* hit = c.hits().node({track, index});
    EXPECT_NE(hit, nullptr);
    static NodeHit none;
    return hit != nullptr ? *hit : none;
}

void set_clipboard_text(const QString& text)
{
    QApplication::clipboard()->setText(text);
}

// An absolute move whose coordinate note nests `levels` objects deep, as clipboard text.
QString deep_note_payload(int levels)
{
    std::string note = "1";
    for (int i = 0; i < levels; ++i) {
        note = "{\"k\": " + note + "}";
    }
    return QString::fromStdString(
        R"({"actions":[{"action_type":"mouse_move_abs","x":5,"y":6,"coord_meta":)" + note + "}]}");
}

TEST(MacroEditorCanvasLayout, WrappingAtSeveralWidths)
{
    // Key taps of one letter: 38 px wide (clamped), 50 px apart.
    struct Case {
        int width;
        int actions;
        int rows; // estimate_track_rows, including a row for the add control when needed
    };
    const Case cases[] = {
        {1000, 0, 1},  {1000, 10, 1}, {1000, 17, 2}, {1000, 30, 2}, {700, 30, 3},
        {1400, 30, 2}, {640, 1, 1},   {1600, 28, 2}, {1600, 26, 1}, {640, 12, 2},
    };
    for (const Case& c : cases) {
        const auto macro = macro_of(MacroType::once, taps(c.actions));
        const auto canvas = shown_canvas(macro, {c.width, 720});
        const int rows = MacroEditorLayout::estimate_track_rows(macro.on_press, 40, c.width - 64);
        EXPECT_EQ(rows, c.rows) << c.width << " px, " << c.actions << " actions";
        // The painted layout agrees: node rows plus the control's row.
        const auto& layout = canvas->hits();
        std::vector<int> tops = row_tops(layout, TrackKey::single);
        const int plus_top = layout.tracks.front().plus.y() - 5;
        if (tops.empty() || tops.back() != plus_top) {
            tops.push_back(plus_top);
        }
        EXPECT_EQ(static_cast<int>(tops.size()), rows) << c.width;
        for (const auto& n : layout.nodes) {
            EXPECT_LE(n.rect.x() + n.rect.width(), c.width - 64) << c.width;
            EXPECT_GE(n.rect.x(), 60);
        }
        EXPECT_LE(layout.tracks.front().plus.x() + 48 + 90, c.width - 64) << c.width;
    }
}

TEST(MacroEditorCanvasLayout, NodeSizesAndSequenceTracks)
{
    const std::pair<qs::model::ActionModel, int> widths[] = {
        {delay(5), 54},
        {move(ActionType::mouse_move_abs, 1, 2), 104},
        {move(ActionType::mouse_move_rel, 1, 2), 104},
        {mouse(ActionType::mouse_click), 46},
        {mouse(ActionType::wheel), 46},
        {key_tap("a"), 38},
    };
    for (const auto& [action, width] : widths) {
        EXPECT_EQ(MacroEditorLayout::node_size(action).width(), width)
            << action.action_type.text() << " " << action.key;
    }
    // "Space" is at least 68 wide whatever the font measures.
    EXPECT_GE(MacroEditorLayout::node_size(key_tap("space")).width(), 68);
    const int prtsc = MacroEditorLayout::node_size(key_tap("print screen")).width();
    EXPECT_GE(prtsc, 38);
    EXPECT_LE(prtsc, 118);

    const auto canvas = shown_canvas(macro_of(MacroType::sequence, {}, {}, {}));
    ASSERT_EQ(canvas->hits().tracks.size(), 3u);
    EXPECT_EQ(canvas->track_content_y(TrackKey::press), 296);
    EXPECT_EQ(canvas->track_content_y(TrackKey::hold), 296 + 76 + 74);
    EXPECT_EQ(canvas->track_content_y(TrackKey::single), 296);
    EXPECT_TRUE(canvas->hits().nodes.empty());

    EXPECT_EQ(MacroEditorLayout::delay_value_text(999), "999");
    EXPECT_EQ(MacroEditorLayout::delay_unit_text(999), "ms");
    EXPECT_EQ(MacroEditorLayout::delay_value_text(1000), "1.0");
    EXPECT_EQ(MacroEditorLayout::delay_unit_text(1500), "초");
    EXPECT_EQ(MacroEditorLayout::delay_value_text(1500), "1.5");
}

TEST(MacroEditorCanvasLayout, ScrollingClampsAndTheMenuOpensLeftAtTheEdge)
{
    auto canvas = shown_canvas(macro_of(MacroType::once, taps(200)), {800, 600});
    ASSERT_GT(canvas->scroll_bar()->maximum(), 0);
    EXPECT_TRUE(canvas->scroll_bar()->isVisible());
    canvas->set_scroll_offset(100000);
    canvas->repaint();
    EXPECT_EQ(canvas->scroll_offset(), canvas->scroll_bar()->maximum());
    // Deleting everything: the next paint clamps the offset to the new maximum (0).
    canvas->apply_node_selection({TrackKey::single, 0}, false);
    canvas->apply_node_selection({TrackKey::single, 199}, true);
    EXPECT_TRUE(canvas->delete_selected_nodes());
    canvas->repaint();
    EXPECT_EQ(canvas->scroll_offset(), 0);
    EXPECT_FALSE(canvas->scroll_bar()->isVisible());

    // Eleven taps end the first row far right at 800 px: the menu opens to the control's left.
    auto edge = shown_canvas(macro_of(MacroType::once, taps(11)), {800, 600});
    const QRect plus = edge->hits().tracks.front().plus;
    click(*edge, plus.center());
    ASSERT_EQ(edge->menu_track(), TrackKey::single);
    ASSERT_EQ(edge->hits().menu.size(), 3u);
    const QRect first = edge->hits().menu.front().rect;
    if (plus.x() + 48 + 18 + 150 > 800 - 22) {
        EXPECT_EQ(first.x(), std::max(12, plus.x() - 168));
    } else {
        EXPECT_EQ(first.x(), plus.x() + 48 + 18);
    }
    EXPECT_GE(first.y(), edge->hits().viewport.y() + 8);
}

TEST(MacroEditorCanvasHits, ControlsDoWhatTheyShow)
{
    auto canvas = shown_canvas(macro_of(MacroType::once, {key_tap("a")}));
    const EditorLayout& h = canvas->hits();
    EXPECT_EQ(h.title, QRect(40, 54, 420, 42));
    EXPECT_EQ(h.type_rects[3], QRect(40 + 58 + 8 + 64 + 8 + 64 + 8, 144, 82, 34));
    EXPECT_EQ(h.save, QRect(1000 / 2 + 10, 720 - 54, 200, 34));
    EXPECT_EQ(h.viewport, QRect(28, 258, 1000 - 56, 720 - 82 - 258));

    struct Case {
        const char* what;
        QPoint at;
        std::function<bool(const MacroEditorCanvas&)> check;
    };
    const int option_x = std::max(520, 1000 - 385) + 22;
    const Case cases[] = {
        {"sequence button", centre(h.type_rects[3]),
         [](const auto& c) { return c.state().type == MacroType::sequence; }},
        {"repeat button", centre(h.type_rects[1]),
         [](const auto& c) { return c.state().type == MacroType::repeat; }},
        {"standard delay check box", QPoint(option_x + 40, 66),
         [](const auto& c) { return c.state().standard_delay_enabled; }},
        {"jiggle check box", QPoint(option_x + 2, 104),
         [](const auto& c) { return c.state().mouse_jiggle_enabled; }},
        {"Alt modifier", centre(h.modifier_rects[2]),
         [](const auto& c) { return c.state().trigger_modifier == "alt"; }},
        {"no modifier", centre(h.modifier_rects[0]),
         [](const auto& c) { return c.state().trigger_modifier.empty(); }},
        {"standard delay value opens its editor (before the check box under it)",
         centre(h.standard_delay_value),
         [](const auto& c) { return c.standard_delay_editor()->isVisible(); }},
        {"a node selects it", centre(h.nodes.front().rect),
         [](const auto& c) { return c.is_selected(TrackKey::single, 0); }},
        {"empty track space clears the selection", QPoint(600, 600),
         [](const auto& c) { return c.normalized_selected_nodes().empty(); }},
        {"the add control opens the menu", centre(h.tracks.front().plus),
         [](const auto& c) { return c.menu_track() == TrackKey::single; }},
        {"a second press closes it", centre(h.tracks.front().plus),
         [](const auto& c) { return !c.menu_track().has_value(); }},
        {"the title opens its editor", QPoint(100, 70),
         [](const auto& c) { return c.title_editor()->isVisible(); }},
    };
    for (const Case& c : cases) {
        click(*canvas, c.at);
        EXPECT_TRUE(c.check(*canvas)) << c.what;
    }
    bool saved = false;
    QObject::connect(canvas.get(), &InlineMacroEditor::save_requested, [&] { saved = true; });
    click(*canvas, centre(h.save));
    EXPECT_TRUE(saved);
}

TEST(MacroEditorCanvasHits, MenuDelayItemAppendsAndRecordingBlocksPresses)
{
    auto canvas = shown_canvas(macro_of(MacroType::once, {key_tap("a")}));
    canvas->set_delay_prompt([](QWidget*) { return std::optional<int>(250); });
    click(*canvas, centre(canvas->hits().tracks.front().plus));
    ASSERT_EQ(canvas->hits().menu.size(), 3u);
    click(*canvas, centre(canvas->hits().menu[1].rect)); // "delay"
    EXPECT_EQ(types_of(canvas->state().track(TrackKey::single)),
              (std::vector<std::string>{"key_tap:a", "delay:250"}));
    EXPECT_FALSE(canvas->menu_track().has_value());

    click(*canvas, centre(canvas->hits().tracks.front().plus));
    click(*canvas, centre(canvas->hits().menu[0].rect)); // "record"
    ASSERT_EQ(canvas->recording_track(), TrackKey::single);
    click(*canvas, centre(canvas->hits().type_rects[3])); // types are locked while recording
    EXPECT_EQ(canvas->state().type, MacroType::once);
    click(*canvas, centre(canvas->hits().nodes.front().rect));
    EXPECT_TRUE(canvas->normalized_selected_nodes().empty());
    click(*canvas, centre(canvas->hits().tracks.front().plus)); // the stop control
    EXPECT_FALSE(canvas->recording_track().has_value());
}

TEST(MacroEditorCanvasHits, MoveItemCapturesTheNextClickAndEscapeCancels)
{
    // The program's own window is the capture's source here (no global hooks offscreen).
    qs::platform::ManualClock clock;
    auto canvas = shown_canvas(macro_of(MacroType::sequence, {key_tap("a")}));
    canvas->set_global_recording_input(false);
    canvas->set_recorder_options({&clock, nullptr, nullptr});
    const auto open_capture = [&] {
        click(*canvas, canvas->hits().track(TrackKey::hold)->plus.center());
        ASSERT_EQ(canvas->menu_track(), TrackKey::hold);
        click(*canvas, canvas->hits().menu[2].rect.center()); // "move_abs"
        ASSERT_EQ(canvas->coordinate_capture_track(), TrackKey::hold);
        EXPECT_TRUE(canvas->coordinate_capture_overlay()->isVisible());
        EXPECT_EQ(canvas->cursor().shape(), Qt::CrossCursor);
    };
    open_capture();
    // Presses on the canvas do nothing else while capturing; Escape cancels.
    QTest::keyClick(canvas.get(), Qt::Key_Escape);
    EXPECT_FALSE(canvas->coordinate_capture_track().has_value());
    EXPECT_FALSE(canvas->coordinate_capture_overlay()->isVisible());
    EXPECT_TRUE(canvas->state().track(TrackKey::hold).empty());

    open_capture();
    clock.advance(0.2);
    const QPoint at(500, 600);
    // As the window system delivers it: to the window first.
    QTest::mouseClick(canvas->windowHandle(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    ASSERT_EQ(canvas->state().track(TrackKey::hold).size(), 1u);
    const auto& move_action = canvas->state().track(TrackKey::hold)[0];
    EXPECT_EQ(move_action.action_type, ActionType::mouse_move_abs);
    EXPECT_EQ(QPoint(move_action.x, move_action.y), canvas->mapToGlobal(at));
    EXPECT_FALSE(canvas->coordinate_capture_track().has_value());
    EXPECT_FALSE(canvas->coordinate_capture_overlay()->isVisible());
    EXPECT_NE(canvas->cursor().shape(), Qt::CrossCursor);
}

TEST(MacroEditorCanvasSelection, Ranges)
{
    auto canvas = shown_canvas(macro_of(MacroType::sequence, taps(8), taps(3), taps(2)));
    const auto press = [&](TrackKey t, int i, bool shift) {
        click(*canvas, centre(node_hit(*canvas, t, i).rect),
              shift ? Qt::ShiftModifier : Qt::NoModifier);
    };
    struct Step {
        TrackKey track;
        int index;
        bool shift;
        std::vector<NodeRef> selection;
    };
    using T = TrackKey;
    const Step steps[] = {
        {T::press, 2, false, {{T::press, 2}}},
        {T::press, 5, true, {{T::press, 2}, {T::press, 3}, {T::press, 4}, {T::press, 5}}},
        {T::hold,
         1,
         true,
         {{T::press, 2}, {T::press, 3}, {T::press, 4}, {T::press, 5}, {T::hold, 1}}},
        {T::press,
         0,
         true, // the anchor is on hold now: only this node is added
         {{T::press, 0}, {T::press, 2}, {T::press, 3}, {T::press, 4}, {T::press, 5}, {T::hold, 1}}},
        {T::release, 1, false, {{T::release, 1}}},
        {T::release, 0, true, {{T::release, 0}, {T::release, 1}}},
    };
    for (const Step& s : steps) {
        press(s.track, s.index, s.shift);
        EXPECT_EQ(canvas->normalized_selected_nodes(), s.selection)
            << track_key_name(s.track) << " " << s.index;
        EXPECT_EQ(canvas->selected_track(), s.track);
    }
    // Pressing an already selected node without Shift keeps the group.
    press(T::release, 1, false);
    EXPECT_EQ(canvas->normalized_selected_nodes().size(), 2u);
    EXPECT_EQ(canvas->selected_node(), (NodeRef{T::release, 1}));
}

TEST(MacroEditorCanvasClipboard, CopyPasteRoundTripThroughTheSystemClipboard)
{
    auto abs = move(ActionType::mouse_move_abs, 100, 200);
    abs.coord_meta = {{"window", "창"}};
    auto source = shown_canvas(macro_of(
        MacroType::sequence, {key_down("a"), abs, delay(1500), key_up("a")}, {key_tap("h")}));
    auto target = shown_canvas(
        macro_of(MacroType::sequence, {},
                 {key_tap("x"), key_tap("y"), key_tap("z"), key_tap("w"), key_tap("v")}));

    source->apply_node_selection({TrackKey::press, 1}, false);
    source->apply_node_selection({TrackKey::press, 2}, true);
    ASSERT_TRUE(source->copy_selected_nodes());
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    const QByteArray custom =
        mime->data(QString::fromLatin1(MacroEditorCanvas::ACTION_CLIPBOARD_MIME));
    EXPECT_EQ(custom, mime->text().toUtf8());
    EXPECT_TRUE(custom.startsWith(R"({"app": "Quillstream PRO", "type": "actions", "version": 1)"));

    // Pasting with nodes 1 and 4 of hold selected inserts after index 4 of hold.
    target->apply_node_selection({TrackKey::hold, 1}, false);
    target->apply_node_selection({TrackKey::hold, 4}, true);
    target->repaint();
    ASSERT_TRUE(target->paste_clipboard_nodes());
    const auto& hold = target->state().track(TrackKey::hold);
    ASSERT_EQ(hold.size(), 7u);
    EXPECT_EQ(hold[5], abs); // metadata and all
    EXPECT_EQ(hold[6], delay(1500));
    EXPECT_EQ(target->normalized_selected_nodes(),
              (std::vector<NodeRef>{{TrackKey::hold, 5}, {TrackKey::hold, 6}}));
    EXPECT_EQ(target->selected_node(), (NodeRef{TrackKey::hold, 5}));
    EXPECT_EQ(target->last_selected_node(), (NodeRef{TrackKey::hold, 6}));

    // Cut removes; paste without a selection appends to the current paste track.
    source->apply_node_selection({TrackKey::hold, 0}, false);
    ASSERT_TRUE(source->cut_selected_nodes());
    EXPECT_TRUE(source->state().track(TrackKey::hold).empty());
    source->clear_selection();
    click(*source, QPoint(30, source->hits().track(TrackKey::release)->label_rect.center().y()));
    ASSERT_TRUE(source->paste_clipboard_nodes());
    EXPECT_EQ(types_of(source->state().track(TrackKey::release)),
              (std::vector<std::string>{"key_tap:h"}));
}

TEST(MacroEditorCanvasClipboard, OutsideTextPastesItsGoodElementsOrNothing)
{
    struct Case {
        const char* what;
        QString text;
        std::vector<std::string> appended;
        bool notice;
    };
    const Case cases[] = {
        {"plain JSON from elsewhere",
         R"({"actions":[{"action_type":"delay","ms":30}]})",
         {"delay:30"},
         false},
        {"some bad elements",
         R"({"actions":[{"action_type":"key_tap","key":"q"}, {"ms": 3}, {"action_type":"delay","ms":"x"}]})",
         {"key_tap:q"},
         true},
        {"not JSON", QStringLiteral("복사한 글"), {}, true},
        {"huge",
         QString(static_cast<int>(ActionClipboardCodec::PASTE_SIZE_LIMIT) + 10, QChar('a')),
         {},
         true},
        {"no actions", R"({"actions": []})", {}, false},
        // Sixty levels fit the clipboard's own limit but not the macro file's: refused here,
        // before a save writes a file the next start refuses.
        {"coordinate note deeper than the file holds", deep_note_payload(60), {}, true},
        {"coordinate note as deep as the file holds",
         deep_note_payload(qs::model::ACTION_NESTING_LIMIT - 1),
         {"mouse_move_abs"},
         false},
    };
    for (const Case& c : cases) {
        auto canvas = shown_canvas(macro_of(MacroType::once, {key_tap("a")}));
        QStringList notices;
        QObject::connect(canvas.get(), &MacroEditorCanvas::notice,
                         [&](const QString& text) { notices << text; });
        set_clipboard_text(c.text);
        const bool pasted = canvas->paste_clipboard_nodes();
        std::vector<std::string> expected{"key_tap:a"};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(pasted, !c.appended.empty()) << c.what;
        EXPECT_EQ(types_of(canvas->state().track(TrackKey::single)), expected) << c.what;
        EXPECT_EQ(!notices.isEmpty(), c.notice) << c.what;
    }
}

// A paste that would make the macro alone larger than the file the next start reads is refused
// with a notice, and leaves the steps and the history as they were; the history of pastes that
// are taken stays within its byte budget although each state is half of it.
TEST(MacroEditorCanvasClipboard, PasteThatTheFileCouldNotHoldIsRefused)
{
    using qs::model::MacroStore;
    qs::model::ActionModel big = move(ActionType::mouse_move_abs, 1, 1);
    big.coord_meta = nlohmann::ordered_json{{"blob", ""}};
    const std::uintmax_t bare = MacroStore::stored_macro_bytes(macro_of(MacroType::once, {big}));
    const std::uintmax_t one_delay = MacroStore::stored_track_bytes({delay(30)});
    // Room left in the file for three delays and a bit, not for four.
    const std::uintmax_t room = 3 * one_delay + one_delay / 2;
    const std::size_t blob = qs::model::JSON_FILE_SIZE_LIMIT - bare - room;
    big.coord_meta["blob"] = std::string(blob, 'b');
    auto canvas = shown_canvas(macro_of(MacroType::once, {big}));
    ASSERT_EQ(MacroStore::stored_macro_bytes(canvas->get_macro()), bare + blob);
    QStringList notices;
    QObject::connect(canvas.get(), &MacroEditorCanvas::notice,
                     [&](const QString& text) { notices << text; });

    const QString one = R"({"actions":[{"action_type":"delay","ms":30}]})";
    const QString two =
        R"({"actions":[{"action_type":"delay","ms":30},{"action_type":"delay","ms":30}]})";
    set_clipboard_text(two);
    ASSERT_TRUE(canvas->paste_clipboard_nodes());
    set_clipboard_text(one);
    ASSERT_TRUE(canvas->paste_clipboard_nodes());
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
    EXPECT_EQ(canvas->state().track(TrackKey::single).size(), 4u);
    EXPECT_LE(canvas->undo_stack().accounted_bytes(), MacroEditorUndoStack::BYTE_BUDGET);
    ASSERT_TRUE(canvas->undo_stack().can_undo());
    const std::size_t undo_before = canvas->undo_stack().undo_count();

    // The fourth delay would not fit.
    ASSERT_FALSE(canvas->paste_clipboard_nodes());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("붙여넣기 거부"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("32 MiB"))) << notices[0].toStdString();
    EXPECT_EQ(canvas->state().track(TrackKey::single).size(), 4u);
    EXPECT_EQ(canvas->undo_stack().undo_count(), undo_before);

    // What the editor holds is a macro the store writes and reads back.
    std::vector<qs::model::MacroModel> library{canvas->get_macro()};
    const auto raw =
        MacroStore::app_data_to_raw(library, MacroStore::default_profiles(), "default");
    EXPECT_EQ(MacroStore::storable_problem(raw), "");
}

TEST(MacroEditorCanvasDrag, ReorderWithinAndAcrossTracks)
{
    struct Case {
        const char* what;
        std::vector<NodeRef> selection; // the last one is pressed
        TrackKey target;
        int before_index; // dropped just left of this node (-1: at the end)
        std::vector<std::string> press, hold;
    };
    using T = TrackKey;
    const Case cases[] = {
        {"index 0 to before index 3",
         {{T::press, 0}},
         T::press,
         3,
         {"key_tap:b", "key_tap:c", "key_tap:a", "key_tap:d"},
         {"key_tap:x"}},
        {"three selected over two tracks move together in paint order",
         {{T::press, 0}, {T::hold, 0}, {T::press, 2}},
         T::press,
         3,
         {"key_tap:b", "key_tap:a", "key_tap:c", "key_tap:x", "key_tap:d"},
         {}},
        {"to the end of another track",
         {{T::press, 1}},
         T::hold,
         -1,
         {"key_tap:a", "key_tap:c", "key_tap:d"},
         {"key_tap:x", "key_tap:b"}},
    };
    for (const Case& c : cases) {
        auto canvas = shown_canvas(macro_of(MacroType::sequence, taps(4), {key_tap("x")}));
        for (std::size_t i = 0; i < c.selection.size(); ++i) {
            const QRect r = node_hit(*canvas, c.selection[i].track, c.selection[i].index).rect;
            click(*canvas, r.center(), i == 0 ? Qt::NoModifier : Qt::ShiftModifier);
        }
        // A fresh press on a selected node keeps the group; drag it.
        const NodeRef pressed = c.selection.back();
        const QPoint from = node_hit(*canvas, pressed.track, pressed.index).rect.center();
        QPoint to;
        if (c.before_index >= 0) {
            const QRect r = node_hit(*canvas, c.target, c.before_index).rect;
            to = QPoint(r.x() + 3, r.center().y());
        } else {
            const TrackHit* t = canvas->hits().track(c.target);
            to = QPoint(t->plus.x() + 60, t->plus.center().y());
        }
        QTest::mousePress(canvas.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas.get(), from + QPoint(10, 10));
        EXPECT_TRUE(canvas->drag_active()) << c.what;
        canvas->repaint(); // the preview frame
        QTest::mouseMove(canvas.get(), to);
        QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, to);
        EXPECT_EQ(types_of(canvas->state().track(T::press)), c.press) << c.what;
        EXPECT_EQ(types_of(canvas->state().track(T::hold)), c.hold) << c.what;
        EXPECT_EQ(canvas->selected_track(), c.target) << c.what;
        EXPECT_EQ(canvas->normalized_selected_nodes().size(), c.selection.size()) << c.what;
    }
}

TEST(MacroEditorCanvasInline, DelayEditor)
{
    struct Case {
        int ms;
        const char* typed;
        int result;
    };
    const Case cases[] = {
        {1200, "2.5", 2500},
        {1200, "2500", 2500000},
        {300, "0.5", 0},
        {300, "40ms", 40},
        {300, "abc", 300},
        {300, "2147483648", 300},
        {5000, "2147483.647", 2147483647},
        {5000, "2147484", 5000},
    };
    for (const Case& c : cases) {
        auto canvas = shown_canvas(macro_of(MacroType::once, {key_tap("a"), delay(c.ms)}));
        const NodeHit& hit = node_hit(*canvas, TrackKey::single, 1);
        click(*canvas, QPoint(hit.rect.center().x(), hit.rect.y() + 12));
        ASSERT_TRUE(canvas->delay_editor()->isVisible()) << c.typed;
        EXPECT_EQ(canvas->delay_editor()->text(),
                  c.ms >= 1000 ? QString::number(c.ms / 1000.0, 'f', 1) : QString::number(c.ms));
        canvas->delay_editor()->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(canvas->delay_editor(), Qt::Key_Return);
        EXPECT_FALSE(canvas->delay_editor()->isVisible());
        EXPECT_EQ(canvas->state().track(TrackKey::single)[1].ms, c.result) << c.typed;
    }
}

TEST(MacroEditorCanvasInline, DelayEditorTabsBetweenDelays)
{
    auto canvas = shown_canvas(
        macro_of(MacroType::sequence, {delay(10), key_tap("a")}, {delay(20)}, {delay(30)}));
    const NodeHit& first = node_hit(*canvas, TrackKey::press, 0);
    canvas->start_delay_inline_edit(first.node, first.rect);
    const std::pair<Qt::Key, NodeRef> steps[] = {
        {Qt::Key_Tab, {TrackKey::hold, 0}},
        {Qt::Key_Tab, {TrackKey::release, 0}},
        {Qt::Key_Tab, {TrackKey::press, 0}}, // wraps around
        {Qt::Key_Backtab, {TrackKey::release, 0}},
    };
    canvas->delay_editor()->setText(QStringLiteral("11"));
    for (const auto& [key, node] : steps) {
        QTest::keyClick(canvas->delay_editor(), key);
        EXPECT_EQ(canvas->delay_edit_node(), node);
        EXPECT_EQ(canvas->selected_node(), node);
        EXPECT_TRUE(canvas->delay_editor()->isVisible());
    }
    EXPECT_EQ(canvas->state().track(TrackKey::press)[0].ms, 11);
}

TEST(MacroEditorCanvasInline, CoordinateEditor)
{
    struct Case {
        ActionType type;
        const char* x;
        const char* y;
        int rx, ry;
        bool meta_cleared;
    };
    const Case cases[] = {
        {ActionType::mouse_move_abs, "x=-15,", "y = 200.9", -15, 200, true},
        {ActionType::mouse_move_abs, "x =", "y = 5", 7, 8, false}, // one field empty: no change
        {ActionType::mouse_move_rel, "x = -3", "y = 4", -3, 4, false},
        {ActionType::mouse_move_abs, "x = 2147483648", "y = 1", 7, 8, false},
        {ActionType::mouse_move_abs, "x = -2147483648", "y = 2147483647", -2147483647 - 1,
         2147483647, true},
    };
    for (const Case& c : cases) {
        auto action = move(c.type, 7, 8);
        if (c.type == ActionType::mouse_move_abs) {
            action.coord_meta = {{"dpi", 96}};
        }
        auto canvas = shown_canvas(macro_of(MacroType::once, {action}));
        const QRect r = node_hit(*canvas, TrackKey::single, 0).rect;
        QTest::mouseDClick(canvas.get(), Qt::LeftButton, {}, QPoint(r.x() + 10, r.center().y()));
        ASSERT_TRUE(canvas->coordinate_editor()->isVisible());
        EXPECT_EQ(canvas->coordinate_x_editor()->text(), QStringLiteral("x = 7"));
        canvas->coordinate_x_editor()->setText(QString::fromUtf8(c.x));
        canvas->coordinate_y_editor()->setText(QString::fromUtf8(c.y));
        QTest::keyClick(canvas->coordinate_y_editor(), Qt::Key_Return);
        EXPECT_FALSE(canvas->coordinate_editor()->isVisible());
        const auto& out = canvas->state().track(TrackKey::single)[0];
        EXPECT_EQ(out.x, c.rx) << c.x;
        EXPECT_EQ(out.y, c.ry) << c.y;
        if (c.type == ActionType::mouse_move_abs) {
            EXPECT_EQ(out.coord_meta.empty(), c.meta_cleared) << c.x;
        }
    }
}

TEST(MacroEditorCanvasInline, TitleAndStandardDelayEditors)
{
    struct Case {
        const char* title;
        const char* expected_name;
        const char* standard;
        int expected_ms;
    };
    const Case cases[] = {
        {"  새 이름 ", "새 이름", "120 ms", 120},
        {"   ", "테스트", "abc", 50},
        {"x", "x", "1e9", 1000000000},
        {"y", "y", "3e9", 50},
    };
    for (const Case& c : cases) {
        auto canvas = shown_canvas(macro_of(MacroType::once, {}));
        click(*canvas, canvas->hits().title.center());
        ASSERT_TRUE(canvas->title_editor()->isVisible());
        canvas->title_editor()->setText(QString::fromUtf8(c.title));
        QTest::keyClick(canvas->title_editor(), Qt::Key_Return);
        EXPECT_EQ(canvas->state().name, c.expected_name);
        click(*canvas, canvas->hits().standard_delay_value.center());
        ASSERT_TRUE(canvas->standard_delay_editor()->isVisible());
        canvas->standard_delay_editor()->setText(QString::fromUtf8(c.standard));
        // A press elsewhere commits it too.
        click(*canvas, QPoint(600, 600));
        EXPECT_FALSE(canvas->standard_delay_editor()->isVisible());
        EXPECT_EQ(canvas->state().standard_delay_ms, c.expected_ms) << c.standard;
    }
    // Escape closes the title editor without committing.
    auto canvas = shown_canvas(macro_of(MacroType::once, {}));
    canvas->start_title_inline_edit();
    canvas->title_editor()->setText(QStringLiteral("버림"));
    QTest::keyClick(canvas->title_editor(), Qt::Key_Escape);
    EXPECT_FALSE(canvas->title_editor()->isVisible());
    EXPECT_EQ(canvas->get_macro().name, "테스트");
}

TEST(MacroEditorCanvasResult, GetMacroCommitsOpenEditorsAndResetRestores)
{
    auto canvas = shown_canvas(macro_of(MacroType::once, {key_tap("a"), delay(300)}));
    const NodeHit& d = node_hit(*canvas, TrackKey::single, 1);
    canvas->start_delay_inline_edit(d.node, d.rect);
    canvas->delay_editor()->setText(QStringLiteral("45"));
    click(*canvas, canvas->hits().type_rects[1].center()); // repeat; commits the editor first
    const auto macro = canvas->get_macro();
    EXPECT_EQ(macro.macro_type, MacroType::repeat);
    EXPECT_TRUE(macro.on_press.empty());
    EXPECT_EQ(types_of(macro.while_held), (std::vector<std::string>{"key_tap:a", "delay:45"}));

    click(*canvas, canvas->hits().reset.center());
    const auto reset = canvas->get_macro();
    EXPECT_EQ(reset.macro_type, MacroType::once);
    EXPECT_EQ(types_of(reset.on_press), (std::vector<std::string>{"key_tap:a", "delay:300"}));
}

// Physical keys as the poll reads them.
struct FakeKeys {
    std::set<std::string> down;
};

TEST(MacroEditorCanvasKeys, OnePressOfDeleteRunsOnceAutoRepeatRepeats)
{
    auto canvas = shown_canvas(macro_of(MacroType::once, taps(6)));
    ASSERT_TRUE(QTest::qWaitForWindowActive(canvas.get()));
    canvas->setFocus();
    auto keys = std::make_shared<FakeKeys>();
    canvas->set_physical_key_probe(
        [keys](const std::string& k) { return keys->down.count(k) != 0; });
    const auto count = [&] { return canvas->state().track(TrackKey::single).size(); };
    const auto select_first = [&] { canvas->apply_node_selection({TrackKey::single, 0}, false); };

    // The poll sees the key first, then the key event arrives: one delete.
    select_first();
    keys->down = {"delete"};
    canvas->poll_editor_command_keys();
    ASSERT_EQ(count(), 5u) << "the poll did not run (is the test window active?)";
    select_first();
    QTest::keyPress(canvas.get(), Qt::Key_Delete);
    canvas->poll_editor_command_keys();
    EXPECT_EQ(count(), 5u);
    // Held for a second: the poll keeps seeing it and runs nothing more.
    for (int i = 0; i < 33; ++i) {
        canvas->poll_editor_command_keys();
    }
    EXPECT_EQ(count(), 5u);
    // Auto-repeat of the key event repeats.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(), true);
    select_first();
    QApplication::sendEvent(canvas.get(), &repeat);
    EXPECT_EQ(count(), 4u);
    keys->down.clear();
    QTest::keyRelease(canvas.get(), Qt::Key_Delete);
    canvas->poll_editor_command_keys();

    // The key event first, then the poll: one delete.
    select_first();
    keys->down = {"delete"};
    QTest::keyPress(canvas.get(), Qt::Key_Delete);
    canvas->poll_editor_command_keys();
    EXPECT_EQ(count(), 3u);
    keys->down.clear();
    QTest::keyRelease(canvas.get(), Qt::Key_Delete);
    canvas->poll_editor_command_keys();

    // Ctrl+C then Ctrl+V, each seen by both paths: one paste.
    select_first();
    keys->down = {"ctrl", "c"};
    canvas->poll_editor_command_keys();
    QTest::keyPress(canvas.get(), Qt::Key_C, Qt::ControlModifier);
    keys->down = {"ctrl", "v"};
    canvas->poll_editor_command_keys();
    QTest::keyPress(canvas.get(), Qt::Key_V, Qt::ControlModifier);
    canvas->poll_editor_command_keys();
    EXPECT_EQ(count(), 4u);
    keys->down.clear();
    canvas->poll_editor_command_keys();

    // While a text field has the focus the poll does nothing.
    canvas->start_title_inline_edit();
    select_first();
    keys->down = {"delete"};
    canvas->poll_editor_command_keys();
    EXPECT_EQ(count(), 4u);
}

TEST(MacroEditorCanvasUndo, EveryKindOfEditUndoesAndRedoes)
{
    struct Case {
        const char* what;
        std::function<void(MacroEditorCanvas&)> edit;
    };
    const Case cases[] = {
        {"delete",
         [](auto& c) {
             c.apply_node_selection({TrackKey::single, 1}, false);
             c.delete_selected_nodes();
         }},
        {"paste",
         [](auto& c) {
             set_clipboard_text(R"({"actions":[{"action_type":"delay","ms":30}]})");
             c.paste_clipboard_nodes();
         }},
        {"cut",
         [](auto& c) {
             c.apply_node_selection({TrackKey::single, 0}, false);
             c.cut_selected_nodes();
         }},
        {"type", [](auto& c) { click(c, c.hits().type_rects[3].center()); }},
        {"option", [](auto& c) { click(c, c.hits().modifier_rects[1].center()); }},
        {"title",
         [](auto& c) {
             c.start_title_inline_edit();
             c.title_editor()->setText(QStringLiteral("다른 이름"));
             c.commit_title_inline_edit();
         }},
        {"delay value",
         [](auto& c) {
             const NodeHit* d = c.hits().node({TrackKey::single, 2});
             c.start_delay_inline_edit(d->node, d->rect);
             c.delay_editor()->setText(QStringLiteral("77"));
             c.commit_delay_inline_edit();
         }},
        {"drag",
         [](auto& c) {
             const QRect from = c.hits().node({TrackKey::single, 0})->rect;
             const QRect to = c.hits().node({TrackKey::single, 2})->rect;
             QTest::mousePress(&c, Qt::LeftButton, {}, from.center());
             QTest::mouseMove(&c, from.center() + QPoint(20, 0));
             QTest::mouseRelease(&c, Qt::LeftButton, {}, QPoint(to.right() + 2, to.center().y()));
         }},
    };
    for (const Case& c : cases) {
        auto canvas =
            shown_canvas(macro_of(MacroType::once, {key_tap("a"), key_tap("b"), delay(5)}));
        canvas->setFocus();
        const auto before = canvas->get_macro();
        c.edit(*canvas);
        canvas->repaint();
        const auto after = canvas->get_macro();
        ASSERT_NE(after, before) << c.what;
        QTest::keyClick(canvas.get(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(canvas->get_macro(), before) << c.what;
        QTest::keyClick(canvas.get(), Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(canvas->get_macro(), after) << c.what;
        QTest::keyClick(canvas.get(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(canvas.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(canvas->get_macro(), after) << c.what << " (Ctrl+Shift+Z)";
    }
}

TEST(MacroEditorCanvasUndo, AResetIsUndoneLikeAnyEdit)
{
    auto canvas = shown_canvas(macro_of(MacroType::once, {key_tap("a"), key_tap("b")}));
    canvas->apply_node_selection({TrackKey::single, 1}, false);
    ASSERT_TRUE(canvas->delete_selected_nodes());
    const auto edited = canvas->get_macro();
    click(*canvas, canvas->hits().reset.center());
    EXPECT_EQ(types_of(canvas->get_macro().on_press),
              (std::vector<std::string>{"key_tap:a", "key_tap:b"}));
    EXPECT_TRUE(canvas->undo());
    EXPECT_EQ(canvas->get_macro(), edited);
    EXPECT_TRUE(canvas->undo());
    EXPECT_FALSE(canvas->undo());
    EXPECT_EQ(canvas->get_macro().on_press.size(), 2u);
}

TEST(MacroEditorCanvasAccessibility, EveryPaintedControlAndChildHasAName)
{
    auto canvas = shown_canvas(macro_of(MacroType::sequence, {key_tap("a"), delay(5)}));
    click(*canvas, canvas->hits().track(TrackKey::press)->plus.center()); // the menu too
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(canvas.get());
    ASSERT_NE(iface, nullptr);
    QStringList names;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        ASSERT_NE(child, nullptr) << i;
        const QString name = child->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << "child " << i << " role " << child->role();
        EXPECT_EQ(iface->indexOfChild(child), i);
        names << name;
    }
    for (const char* expected :
         {"저장", "재설정", "지연", "키 입력 기록", "누를 때 1: 키 탭 a", "매크로 유형 시퀀스",
          "표준 지연 사용", "복합키 없음", "누르고 있을 때 동작 추가", "매크로 이름: 테스트"}) {
        EXPECT_TRUE(names.contains(QString::fromUtf8(expected))) << expected;
    }
    // The control under a point is found by its painted place.
    const QPoint save = canvas->mapToGlobal(canvas->hits().save.center());
    QAccessibleInterface* at = iface->childAt(save.x(), save.y());
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->text(QAccessible::Name), QStringLiteral("저장"));
    EXPECT_EQ(at->rect().center(), save);
}

} // namespace
