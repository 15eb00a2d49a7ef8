// The macro editor canvas, offscreen: one full paint of a macro of 500 mixed nodes (aim: under
// 8 ms), and one frame of a drag over it (the move event and the repaint it asks for; aim: under
// 4 ms).
#include "ui/macro_editor_canvas.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int NODE_COUNT = 500;

qs::model::MacroModel big_macro()
{
    using qs::model::ActionType;
    qs::model::MacroModel macro;
    macro.name = "벤치마크";
    macro.id = "00000000-0000-4000-8000-000000000001";
    const char* keys[] = {"a", "space", "page up", "f12", "ctrl", "num 5", "print screen"};
    for (int i = 0; i < NODE_COUNT; ++i) {
        qs::model::ActionModel a;
        switch (i % 5) {
        case 0:
            a.action_type = ActionType::key_down;
            a.key = keys[i % 7];
            break;
        case 1:
            a.action_type = ActionType::delay;
            a.ms = 10 * i;
            break;
        case 2:
            a.action_type = ActionType::key_up;
            a.key = keys[(i - 2) % 7];
            break;
        case 3:
            a.action_type = ActionType::mouse_move_abs;
            a.x = i;
            a.y = -i;
            break;
        default:
            a.action_type = ActionType::mouse_click;
            break;
        }
        macro.on_press.push_back(a);
    }
    return macro;
}

// Paints the whole canvas (every node laid out; those outside the view clipped away).
void BM_PaintLargeMacro(benchmark::State& state)
{
    qs::ui::MacroEditorCanvas canvas(big_macro());
    canvas.resize(1280, 860);
    canvas.show();
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        canvas.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PaintLargeMacro)->Unit(benchmark::kMillisecond);

// Same, scrolled to the middle, with a 40-node selection.
void BM_PaintLargeMacroScrolledWithSelection(benchmark::State& state)
{
    qs::ui::MacroEditorCanvas canvas(big_macro());
    canvas.resize(1280, 860);
    canvas.show();
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.render(&image);
    canvas.set_scroll_offset(canvas.scroll_bar()->maximum() / 2);
    canvas.apply_node_selection({qs::ui::TrackKey::single, 200}, false);
    canvas.apply_node_selection({qs::ui::TrackKey::single, 239}, true);
    for (auto _ : state) {
        canvas.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PaintLargeMacroScrolledWithSelection)->Unit(benchmark::kMillisecond);

// One drag frame: a move event of a held group of five nodes and the repaint of the area the
// preview left and entered, as the window's backing store repaints it.
void BM_DragFrame(benchmark::State& state)
{
    qs::ui::MacroEditorCanvas canvas(big_macro());
    canvas.resize(1280, 860);
    canvas.show();
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.render(&image);
    canvas.apply_node_selection({qs::ui::TrackKey::single, 0}, false);
    canvas.apply_node_selection({qs::ui::TrackKey::single, 4}, true);
    const QPoint from = canvas.hits().node({qs::ui::TrackKey::single, 2})->rect.center();
    QMouseEvent press(QEvent::MouseButtonPress, from, canvas.mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &press);
    int step = 0;
    for (auto _ : state) {
        const QPoint to = from + QPoint(10 + step % 400, 20 + step % 200);
        ++step;
        QMouseEvent move(QEvent::MouseMove, to, canvas.mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        const QRect before = canvas.drag_preview_bounds();
        QApplication::sendEvent(&canvas, &move);
        canvas.render(&image, QPoint(), QRegion(before | canvas.drag_preview_bounds()));
        benchmark::DoNotOptimize(image.constBits());
    }
    if (!canvas.drag_active()) {
        state.SkipWithError("the drag did not start");
    }
}
BENCHMARK(BM_DragFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
