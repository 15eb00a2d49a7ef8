#pragma once

#include "ui/command_press_gate.h"
#include "ui/inline_macro_editor.h"
#include "ui/macro_editor_accessible.h"
#include "ui/macro_editor_layout.h"
#include "ui/macro_editor_model.h"
#include "ui/macro_editor_undo_stack.h"
#include "ui/macro_recorder.h"

#include <QImage>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QKeyEvent;
class QLineEdit;
class QScrollBar;
class QTimer;

namespace qs::ui {

// Key name of a key event that reached one of the program's windows; "" for keys that are not
// recorded. Shifted symbols name their US key ("!" is "1").
std::string key_name_from_qt_key_event(const QKeyEvent& event);

// The macro editor: one widget that paints the whole editor itself (title, type, options, the
// action tracks as wrapped rows of nodes, the add control and its menu, save and reset) and hit
// tests its own painting. It edits a private copy of the macro; the window takes the result
// with get_macro().
//
// The member functions are spread over files by concern: macro_editor_canvas.cpp (state,
// scrolling, commands, result), macro_editor_canvas_paint.cpp (painting),
// macro_editor_canvas_input.cpp (mouse, keys, selection, drag),
// macro_editor_canvas_inline.cpp (the four inline editors) and
// macro_editor_canvas_recording.cpp (live recording and coordinate capture).
class MacroEditorCanvas final : public InlineMacroEditor {
    Q_OBJECT
    // What the window's state report shows of the editor (JSON): type, name, the shown tracks'
    // nodes and where the painted controls are, in canvas pixels.
    Q_PROPERTY(QString editorReport READ editor_report)
public:
    static constexpr const char* ACTION_CLIPBOARD_MIME = "application/x-quillstream-actions";

    MacroEditorCanvas(const model::MacroModel& macro, QWidget* parent = nullptr);
    ~MacroEditorCanvas() override;

    // --- the window's interface ------------------------------------------------------------
    model::MacroModel get_macro() override;
    QString validate_balanced_inputs() override;
    void stop_recording() override;
    void stop_coordinate_capture() override;
    void set_recording_bypass_controller(engine::MacroController* controller) override;
    engine::MacroController* recording_controller() const;

    // --- model and layout ------------------------------------------------------------------
    const MacroEditorModel& editor_model() const { return model_; }
    const MacroEditorState& state() const { return model_.state(); }
    // The rectangles of the most recent paint.
    const EditorLayout& hits() const { return hits_; }
    std::vector<std::pair<TrackKey, const char*>> visible_tracks() const
    {
        return model_.visible_tracks();
    }
    TrackKey current_paste_track();
    QRect track_viewport_rect() const;
    int track_content_y(TrackKey track) const;
    int scroll_offset() const { return scroll_offset_; }
    int content_height() const { return content_height_; }
    QScrollBar* scroll_bar() const { return scroll_bar_; }
    void refresh_scroll_metrics();
    void update_scrollbar();
    void set_scroll_offset(int value);
    QRect scroll_node_rect_into_view(QRect rect);

    // --- selection -------------------------------------------------------------------------
    void clear_selection();
    bool is_selected(TrackKey track, int index) const;
    void apply_node_selection(const NodeRef& node, bool shift);
    std::vector<NodeRef> normalized_selected_nodes() const;
    TrackKey selected_track() const { return selected_track_; }
    std::optional<NodeRef> selected_node() const { return selected_node_; }
    std::optional<NodeRef> last_selected_node() const { return last_selected_node_; }

    // --- commands (each answers whether it did anything) -------------------------------------
    bool copy_selected_nodes();
    bool cut_selected_nodes();
    bool paste_clipboard_nodes();
    bool delete_selected_nodes();
    bool undo();
    bool redo();
    const MacroEditorUndoStack& undo_stack() const { return undo_stack_; }
    bool run_editor_command(const std::string& name);
    std::pair<TrackKey, int> paste_insert_location();
    void handle_menu(const std::string& kind);
    void reload_from_macro();

    // --- key state ---------------------------------------------------------------------------
    bool editor_command_shortcuts_enabled() const;
    void poll_editor_command_keys();
    // Reads a key's physical state; tests replace it. By default the controller's view of the
    // keyboard, else the system's asynchronous key state.
    using PhysicalKeyProbe = std::function<bool(const std::string& key_name)>;
    void set_physical_key_probe(PhysicalKeyProbe probe) { physical_probe_ = std::move(probe); }
    bool physical_command_key_pressed(const std::string& key_name) const;
    CommandPressGate& command_gate() { return gate_; }

    // --- inline editors ----------------------------------------------------------------------
    void start_title_inline_edit();
    void commit_title_inline_edit();
    void start_standard_delay_inline_edit();
    void commit_standard_delay_inline_edit();
    void start_delay_inline_edit(const NodeRef& node, QRect rect);
    void commit_delay_inline_edit();
    void move_delay_inline_edit(int step);
    void start_coordinate_inline_edit(const NodeRef& node, QRect rect);
    void commit_coordinate_inline_edit();
    void commit_all_inline_editors();
    void hide_all_inline_editors();
    QLineEdit* title_editor() const { return title_edit_; }
    QLineEdit* standard_delay_editor() const { return standard_delay_edit_; }
    QLineEdit* delay_editor() const { return delay_edit_; }
    QFrame* coordinate_editor() const { return coordinate_frame_; }
    QLineEdit* coordinate_x_editor() const { return coordinate_x_edit_; }
    QLineEdit* coordinate_y_editor() const { return coordinate_y_edit_; }
    std::optional<NodeRef> delay_edit_node() const { return delay_edit_node_; }
    std::optional<NodeRef> coordinate_edit_node() const { return coordinate_edit_node_; }

    // --- recording and coordinate capture (macro_editor_canvas_recording.cpp) ----------------
    // Whether recording listens to the whole desktop through the system's low-level hooks, or
    // (where the system has none) to what reaches the program's own window. New canvases take
    // the process-wide default, which the main window sets from its hook start-up.
    static void set_default_global_recording_input(bool global);
    static bool default_global_recording_input();
    void set_global_recording_input(bool global) { global_recording_input_ = global; }
    bool global_recording_input() const { return global_recording_input_; }
    // The tooltip of the add control and of the menu's record item: what recording will hear.
    QString record_menu_tooltip() const;
    // Replaces the recorder's clock and platform backends (tests); only while idle.
    void set_recorder_options(MacroRecorder::Options options);
    MacroRecorder& recorder() { return *recorder_; }
    std::optional<double> last_event_time() const { return last_event_time_; }
    // Paints so far (for latency measurements: a recorded node is on screen once painted).
    std::uint64_t paint_count() const { return paint_count_; }
    int recording_end_content_bottom() const;
    void scroll_to_recording_end();
    void update_coordinate_capture();
    void update_coordinate_capture_overlay();
    platform::ScreenPoint coordinate_capture_pos() const { return coordinate_capture_pos_; }
    QFrame* coordinate_capture_overlay() const { return coordinate_capture_overlay_; }
    QLabel* coordinate_capture_value_label() const { return overlay_value_; }
    // Maps between Qt's global coordinates and the screen pixels of the input sources.
    platform::ScreenPoint to_input_pixels(QPoint global) const;
    QPoint from_input_pixels(platform::ScreenPoint point) const;

public slots:
    // `at`: the recorder clock's time the action was taken.
    void _append_recorded_action(const qs::model::ActionModel& action, double at);
    void finish_coordinate_capture(const qs::model::ActionModel& action);

public:
    // --- modes -------------------------------------------------------------------------------
    std::optional<TrackKey> menu_track() const { return menu_track_; }
    std::optional<TrackKey> recording_track() const { return recording_track_; }
    std::optional<TrackKey> coordinate_capture_track() const { return coordinate_capture_track_; }
    void start_recording(TrackKey track);
    void start_coordinate_capture(TrackKey track);
    std::optional<TrackKey> track_at(QPoint point) const;
    int insert_index_for(TrackKey track, QPoint point) const;
    bool drag_active() const { return drag_node_.has_value(); }
    // Where the drag preview is painted now (empty before the drag starts): a move repaints only
    // this area before and after.
    QRect drag_preview_bounds() const;
    QString last_passthrough_reason() const { return last_passthrough_reason_; }
    QString editor_report() const;
    // Every painted control with its accessible name, in paint order.
    std::vector<PaintedControl> painted_controls() const;

    // The integer dialog of the menu's delay item; tests answer it.
    using DelayPrompt = std::function<std::optional<int>(QWidget* parent)>;
    void set_delay_prompt(DelayPrompt prompt) { delay_prompt_ = std::move(prompt); }

signals:
    void action_recorded(const model::ActionModel& action, double at);
    void stop_requested();
    void coordinate_captured(const model::ActionModel& action);
    // A line for the user's log (a paste that read nothing, for example).
    void notice(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Painting (macro_editor_canvas_paint.cpp).
    // The background and panels depend only on the size: painted once per size into
    // `frame_cache_`, then copied (a full-size gradient fill costs more than all the nodes).
    void paint_frame(QPainter& p) const;
    void draw_cached_frame(QPainter& p);
    void paint_header(QPainter& p) const;
    void paint_check_box(QPainter& p, int x, int y, const QString& text, bool checked) const;
    void paint_track(QPainter& p, const TrackHit& track) const;
    void paint_action_node(QPainter& p, const model::ActionModel& action, const QRect& rect,
                           bool selected) const;
    void paint_drag_preview(QPainter& p) const;
    void paint_floating_menu(QPainter& p) const;
    void paint_bottom_buttons(QPainter& p) const;

    // Layout for the current size and state; stores it as the hit caches.
    void relayout();
    void create_inline_editors();
    void follow_nodes_with_editors();
    void refresh_text_input_passthrough_mode(const QString& reason);
    bool shift_selection_pressed(Qt::KeyboardModifiers modifiers) const;
    bool ctrl_shortcut_pressed(Qt::KeyboardModifiers modifiers) const;
    void clear_drag();
    void finish_drag(QPoint release);
    void close_menu();
    // Records an edit for undo: call with the state before it, after the change.
    void record_edit(const MacroEditorState& before);
    void restore_state(MacroEditorState state);
    std::vector<model::ActionModel> clipboard_actions(bool* refused);
    std::vector<model::ActionModel> take_selected_actions();
    std::string command_for_key(int key, Qt::KeyboardModifiers modifiers) const;
    // Recording (macro_editor_canvas_recording.cpp).
    void make_recorder(MacroRecorder::Options options);
    void create_coordinate_capture_overlay();
    void refresh_stop_control_snapshot();
    platform::ScreenPoint current_pointer_pos() const;
    void install_local_input_source();
    void remove_local_input_source();
    // A key, button or wheel event delivered to one of the program's windows (the local input
    // source where the system has no global hooks); never consumed.
    void handle_local_input_event(QEvent* event);

    MacroEditorModel model_;
    MacroEditorUndoStack undo_stack_;
    EditorLayout hits_;
    QImage frame_cache_;
    int scroll_offset_ = 0;
    int content_height_ = 0;
    QScrollBar* scroll_bar_ = nullptr;
    QTimer* poll_timer_ = nullptr;

    std::optional<TrackKey> menu_track_;
    std::optional<TrackKey> recording_track_;
    std::optional<TrackKey> coordinate_capture_track_;

    std::shared_ptr<MacroRecorder> recorder_;
    bool global_recording_input_ = default_global_recording_input();
    bool controller_recording_registered_ = false;
    std::optional<double> last_event_time_;
    std::optional<MacroEditorState> recording_undo_base_;
    platform::ScreenPoint coordinate_capture_pos_;
    QFrame* coordinate_capture_overlay_ = nullptr;
    QLabel* overlay_title_ = nullptr;
    QLabel* overlay_value_ = nullptr;
    QTimer* coordinate_capture_timer_ = nullptr;
    QObject* local_input_source_ = nullptr;
    std::uint64_t paint_count_ = 0;

    TrackKey selected_track_ = TrackKey::single;
    std::optional<NodeRef> selected_node_;
    std::set<NodeRef> selected_nodes_;
    std::optional<NodeRef> last_selected_node_;

    std::optional<NodeRef> drag_node_;
    std::vector<NodeRef> drag_nodes_;
    std::vector<std::pair<NodeRef, QPoint>> drag_preview_offsets_;
    QPoint drag_offset_;
    QPoint drag_pos_;
    QPoint press_pos_;
    bool drag_started_ = false;

    QLineEdit* title_edit_ = nullptr;
    QLineEdit* standard_delay_edit_ = nullptr;
    QLineEdit* delay_edit_ = nullptr;
    QFrame* coordinate_frame_ = nullptr;
    QLineEdit* coordinate_x_edit_ = nullptr;
    QLineEdit* coordinate_y_edit_ = nullptr;
    std::optional<NodeRef> delay_edit_node_;
    bool delay_edit_seconds_ = false;
    std::optional<NodeRef> coordinate_edit_node_;
    bool title_committing_ = false;
    bool delay_committing_ = false;
    bool coordinate_committing_ = false;

    engine::MacroController* controller_ = nullptr;
    PhysicalKeyProbe physical_probe_;
    CommandPressGate gate_;
    DelayPrompt delay_prompt_;
    QString last_passthrough_reason_;
};

} // namespace qs::ui
